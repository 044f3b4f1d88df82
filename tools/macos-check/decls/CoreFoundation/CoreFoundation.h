// The Core Foundation subset used by platforms/macos, declared for the
// Linux checks only (see ../README.md). Written for this project from the
// documented interfaces; not Apple's header. The types are the SDK's own
// (macOS 14 SDK, 64-bit): CF_ENUM types are enums with a fixed underlying
// type, so a plain integer does not convert to them, exactly as in a real
// C++ build.
#pragma once

#include <stdint.h>

// ---- availability and annotation macros (this project's spelling of the
// SDK's expansion in C++) ----

#if defined(__has_attribute)
#if __has_attribute(enum_extensibility)
#define HITNAME_CF_ENUM_ATTRIBUTES __attribute__((enum_extensibility(open)))
#define HITNAME_CF_OPTIONS_ATTRIBUTES __attribute__((flag_enum, enum_extensibility(open)))
#endif
#endif
#ifndef HITNAME_CF_ENUM_ATTRIBUTES
#define HITNAME_CF_ENUM_ATTRIBUTES
#define HITNAME_CF_OPTIONS_ATTRIBUTES
#endif

// `typedef CF_ENUM(Type, Name) { ... };` declares Name as an enum whose
// underlying type is Type (a distinct type: int -> Name does not convert).
// Clang takes the SDK's own form; GCC (which builds the fake) refuses an
// enum base in a typedef, so there the typedef names an unused alias and
// the enum itself, as in C++ it may, names the type.
#if defined(__clang__)
#define HITNAME_CF_NAMED_ENUM(_type, _name) \
  enum HITNAME_CF_ENUM_ATTRIBUTES _name : _type _name; \
  enum _name : _type
#else
#define HITNAME_CF_NAMED_ENUM(_type, _name) \
  _type _name##_underlying; \
  enum _name : _type
#endif
#define HITNAME_CF_ANON_ENUM(_type) enum HITNAME_CF_ENUM_ATTRIBUTES : _type
#define HITNAME_CF_ENUM_PICK(_1, _2, NAME, ...) NAME
#define CF_ENUM(...) HITNAME_CF_ENUM_PICK(__VA_ARGS__, HITNAME_CF_NAMED_ENUM, HITNAME_CF_ANON_ENUM, )(__VA_ARGS__)
// In C++ `typedef CF_OPTIONS(Type, Name) { ... };` makes Name a plain
// integer typedef of Type and its constants an anonymous enum over Name.
#ifdef __cplusplus
#define CF_OPTIONS(_type, _name) \
  _type _name;                   \
  enum HITNAME_CF_OPTIONS_ATTRIBUTES : _name
#else
#define CF_OPTIONS(_type, _name) \
  enum HITNAME_CF_OPTIONS_ATTRIBUTES _name : _type _name; \
  enum _name : _type
#endif

// Nullability and ownership annotations, as clang understands them; other
// compilers (the fake is built with the project's compiler) see nothing.
#if defined(__clang__)
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define HITNAME_NULLABLE _Nullable
#define HITNAME_NONNULL _Nonnull
#else
#define CF_ASSUME_NONNULL_BEGIN
#define CF_ASSUME_NONNULL_END
#define HITNAME_NULLABLE
#define HITNAME_NONNULL
#endif
#if defined(__has_feature)
#if __has_feature(attribute_cf_returns_retained)
#define CF_RETURNS_RETAINED __attribute__((cf_returns_retained))
#endif
#endif
#ifndef CF_RETURNS_RETAINED
#define CF_RETURNS_RETAINED
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- MacTypes / CFBase ----

typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef unsigned short UniChar;

typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef signed long CFIndex;

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFAllocator* CFAllocatorRef;

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

// A synonym for NULL: the default allocator.
extern const CFAllocatorRef kCFAllocatorDefault;

// The one null object: an attribute without a value in a batched read.
typedef const struct __CFNull* CFNullRef;
CFTypeID CFNullGetTypeID(void);
extern const CFNullRef kCFNull;

CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFHashCode CFHash(CFTypeRef cf);

// ---- CFString ----

typedef UInt32 CFStringEncoding;
typedef CF_ENUM(CFStringEncoding, CFStringBuiltInEncodings){
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingNextStepLatin = 0x0B01,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUnicode = 0x0100,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingNonLossyASCII = 0x0BFF,
};

CFTypeID CFStringGetTypeID(void);
CFIndex CFStringGetLength(CFStringRef theString);
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

// ---- CFAttributedString ----

typedef const struct __CFAttributedString* CFAttributedStringRef;
CFTypeID CFAttributedStringGetTypeID(void);
CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);

// ---- CFNumber (CFBoolean included) ----

typedef const struct __CFBoolean* CFBooleanRef;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

typedef CF_ENUM(CFIndex, CFNumberType){
    kCFNumberSInt8Type = 1,   kCFNumberSInt16Type = 2,   kCFNumberSInt32Type = 3,  kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5, kCFNumberFloat64Type = 6,  kCFNumberCharType = 7,    kCFNumberShortType = 8,
    kCFNumberIntType = 9,     kCFNumberLongType = 10,    kCFNumberLongLongType = 11, kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13, kCFNumberCFIndexType = 14, kCFNumberNSIntegerType = 15, kCFNumberCGFloatType = 16,
    kCFNumberMaxType = 16,
};

typedef const struct __CFNumber* CFNumberRef;
CFTypeID CFNumberGetTypeID(void);
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

// ---- CFArray ----

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef const struct __CFArray* CFArrayRef;
CFTypeID CFArrayGetTypeID(void);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

// ---- CFDictionary ----

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

typedef const struct __CFDictionary* CFDictionaryRef;
CFTypeID CFDictionaryGetTypeID(void);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values);

#ifdef __cplusplus
}
#endif
