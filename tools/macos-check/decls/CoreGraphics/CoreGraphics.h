// The Core Graphics geometry and window-list subset used by
// platforms/macos, declared for the Linux checks only (see ../README.md).
// Written for this project from the documented interfaces; not Apple's
// header. Types as in the macOS 14 SDK on 64-bit: CGFloat is double,
// CGWindowID is uint32_t, CGWindowListOption a CF_OPTIONS type.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

CF_ASSUME_NONNULL_BEGIN

typedef double CGFloat;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;

struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;

struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;

bool CGRectContainsPoint(CGRect rect, CGPoint point);
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef HITNAME_NULLABLE dict, CGRect* HITNAME_NULLABLE rect);

typedef uint32_t CGWindowID;
#define kCGNullWindowID ((CGWindowID)0)

typedef CF_OPTIONS(uint32_t, CGWindowListOption){
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = (1 << 0),
    kCGWindowListOptionOnScreenAboveWindow = (1 << 1),
    kCGWindowListOptionOnScreenBelowWindow = (1 << 2),
    kCGWindowListOptionIncludingWindow = (1 << 3),
    kCGWindowListExcludeDesktopElements = (1 << 4),
};

extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowBounds;
extern const CFStringRef kCGWindowAlpha;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;

// Nothing outside a window-server session.
CFArrayRef HITNAME_NULLABLE CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);

CF_ASSUME_NONNULL_END

#ifdef __cplusplus
}
#endif
