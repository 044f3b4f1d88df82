// Minimal Objective-C declarations of the AppKit/Foundation subset used by
// platforms/macos/registry.mm, for the Linux compile check only (see
// ../README.md). Written from the documented interfaces; not Apple's header.
#pragma once

#include <sys/types.h>

#ifndef nil
#define nil nullptr
#endif

__attribute__((objc_root_class))
@interface NSObject
@end

@interface NSString : NSObject
@end

@interface NSURL : NSObject
@property(readonly, copy) NSString* path;
@end

@interface NSRunningApplication : NSObject
+ (instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(readonly, copy) NSString* localizedName;
@property(readonly, copy) NSURL* bundleURL;
@end
