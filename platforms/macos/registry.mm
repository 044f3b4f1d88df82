// The running-application registry of the boundary on AppKit. The only
// Objective-C in the project: NSRunningApplication has no C interface.
// Compiled with ARC, so the objects below are released by the compiler;
// the pool drains what AppKit autoreleases, on any thread.
#import <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <mutex>

#include "access/platform.h"
#include "cf.h"

namespace hitname::platform {

std::optional<RunningApplication> runningApplication(Pid pid) {
  const std::lock_guard lock(macos::callLock());
  @autoreleasepool {
    NSRunningApplication* app = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    if (app == nil) return std::nullopt;
    RunningApplication result;
    // NSString is toll-free bridged to CFString; __bridge lends it, with no
    // change of ownership.
    NSString* name = app.localizedName;
    if (name != nil) result.localizedName = macos::utf8FromCFString((__bridge CFStringRef)name);
    NSString* path = app.bundleURL.path;
    if (path != nil) result.bundlePath = macos::utf8FromCFString((__bridge CFStringRef)path);
    return result;
  }
}

}  // namespace hitname::platform
