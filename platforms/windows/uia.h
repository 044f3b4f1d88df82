// The part of Microsoft UI Automation's client API (UIAutomationClient)
// that the Windows backend calls, declared here from Microsoft's
// documentation: the backend needs no SDK header (mingw-w64's lack these
// interfaces), and the stand-in of tools/windows-check implements the same
// declarations.
//
// A COM interface is a table of functions in a fixed order, so each
// interface lists its methods in the order of UIAutomationClient.idl, up to
// the last one the backend calls; later methods are left out (nothing here
// calls them, and no object is ever made from these declarations but the
// stand-in). IAutomation keeps placeholders where IAutomation2's methods
// come after methods the backend never calls. Names are shortened
// (IUIAutomationElement is IElement) and live in hitname::uia, so that they
// can never meet the SDK's own.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

namespace hitname::uia {

using PropertyId = int;
using PatternId = int;
using ControlTypeId = int;

enum TreeScope : int {
  TreeScope_Element = 0x1,
  TreeScope_Children = 0x2,
  TreeScope_Descendants = 0x4,
  TreeScope_Subtree = 0x7,
};

enum AutomationElementMode : int {
  AutomationElementMode_None = 0,
  AutomationElementMode_Full = 1,
};

struct IElement;
struct IElementArray;
struct ICacheRequest;
struct ITreeWalker;

// IUIAutomationCondition has no methods of its own.
struct ICondition : IUnknown {};

// IUIAutomationElementArray.
struct IElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IElement** element) = 0;
};

// IUIAutomationCacheRequest.
struct ICacheRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(PropertyId property) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPattern(PatternId pattern) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(ICacheRequest** clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreeScope(TreeScope* scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreeScope(TreeScope scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreeFilter(ICondition** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreeFilter(ICondition* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutomationElementMode(AutomationElementMode* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode mode) = 0;
};

// IUIAutomationElement, up to GetCachedPropertyValueEx: every property is
// read through the property-id methods, so none of the typed getters after
// them is needed.
struct IElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(TreeScope scope, ICondition* condition, IElement** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(TreeScope scope, ICondition* condition, IElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(TreeScope scope, ICondition* condition,
                                                        ICacheRequest* cacheRequest, IElement** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(TreeScope scope, ICondition* condition,
                                                      ICacheRequest* cacheRequest, IElementArray** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(ICacheRequest* cacheRequest, IElement** updated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PropertyId property, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PropertyId property, BOOL ignoreDefault,
                                                              VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PropertyId property, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PropertyId property, BOOL ignoreDefault,
                                                             VARIANT* value) = 0;
};

// IUIAutomationTreeWalker, up to GetParentElementBuildCache.
struct ITreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IElement* element, IElement** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IElement* element, IElement** first) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IElement* element, IElement** last) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IElement* element, IElement** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IElement* element, IElement** previous) = 0;
  virtual HRESULT STDMETHODCALLTYPE NormalizeElement(IElement* element, IElement** normalized) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IElement* element, ICacheRequest* cacheRequest,
                                                               IElement** parent) = 0;
};

// IUIAutomation: slots 3 to 21 by name, 22 to 57 as placeholders (the
// condition builders, event handlers, conversions and proxy factories),
// so that IAutomation2's methods land in slots 58 to 63.
struct IAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(IElement* first, IElement* second, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* first, SAFEARRAY* second, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IElement** root) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(void* hwnd, IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT point, IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(ICacheRequest* cacheRequest, IElement** root) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(void* hwnd, ICacheRequest* cacheRequest,
                                                                IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT point, ICacheRequest* cacheRequest,
                                                               IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(ICacheRequest* cacheRequest, IElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(ICondition* condition, ITreeWalker** walker) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(ITreeWalker** walker) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(ITreeWalker** walker) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(ITreeWalker** walker) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(ICondition** condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(ICondition** condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(ICondition** condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(ICacheRequest** cacheRequest) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(ICondition** condition) = 0;
  // Slots 22 to 57, from CreateFalseCondition to
  // ElementFromIAccessibleBuildCache; never called.
  virtual void STDMETHODCALLTYPE unused22() = 0; virtual void STDMETHODCALLTYPE unused23() = 0;
  virtual void STDMETHODCALLTYPE unused24() = 0; virtual void STDMETHODCALLTYPE unused25() = 0;
  virtual void STDMETHODCALLTYPE unused26() = 0; virtual void STDMETHODCALLTYPE unused27() = 0;
  virtual void STDMETHODCALLTYPE unused28() = 0; virtual void STDMETHODCALLTYPE unused29() = 0;
  virtual void STDMETHODCALLTYPE unused30() = 0; virtual void STDMETHODCALLTYPE unused31() = 0;
  virtual void STDMETHODCALLTYPE unused32() = 0; virtual void STDMETHODCALLTYPE unused33() = 0;
  virtual void STDMETHODCALLTYPE unused34() = 0; virtual void STDMETHODCALLTYPE unused35() = 0;
  virtual void STDMETHODCALLTYPE unused36() = 0; virtual void STDMETHODCALLTYPE unused37() = 0;
  virtual void STDMETHODCALLTYPE unused38() = 0; virtual void STDMETHODCALLTYPE unused39() = 0;
  virtual void STDMETHODCALLTYPE unused40() = 0; virtual void STDMETHODCALLTYPE unused41() = 0;
  virtual void STDMETHODCALLTYPE unused42() = 0; virtual void STDMETHODCALLTYPE unused43() = 0;
  virtual void STDMETHODCALLTYPE unused44() = 0; virtual void STDMETHODCALLTYPE unused45() = 0;
  virtual void STDMETHODCALLTYPE unused46() = 0; virtual void STDMETHODCALLTYPE unused47() = 0;
  virtual void STDMETHODCALLTYPE unused48() = 0; virtual void STDMETHODCALLTYPE unused49() = 0;
  virtual void STDMETHODCALLTYPE unused50() = 0; virtual void STDMETHODCALLTYPE unused51() = 0;
  virtual void STDMETHODCALLTYPE unused52() = 0; virtual void STDMETHODCALLTYPE unused53() = 0;
  virtual void STDMETHODCALLTYPE unused54() = 0; virtual void STDMETHODCALLTYPE unused55() = 0;
  virtual void STDMETHODCALLTYPE unused56() = 0; virtual void STDMETHODCALLTYPE unused57() = 0;
};

// IUIAutomation2 (Windows 8): whether UIA may move the focus, and the two
// timeouts, in milliseconds, that bound every call into a provider.
struct IAutomation2 : IAutomation {
  virtual HRESULT STDMETHODCALLTYPE get_AutoSetFocus(BOOL* autoSetFocus) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoSetFocus(BOOL autoSetFocus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* milliseconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD milliseconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* milliseconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD milliseconds) = 0;
};

// Class and interface identifiers.
inline constexpr GUID kClsidCUIAutomation8 = {0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
inline constexpr GUID kClsidCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr GUID kIidIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr GUID kIidIAutomation2 = {0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
inline constexpr GUID kIidIElement = {0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr GUID kIidIElementArray = {0x14314595, 0xb4bc, 0x4055, {0x95, 0xf2, 0x58, 0xf2, 0xe4, 0x2c, 0x98, 0x55}};
inline constexpr GUID kIidICacheRequest = {0xb32a92b5, 0xbc25, 0x4078, {0x9c, 0x08, 0xd7, 0xee, 0x95, 0xc4, 0x8e, 0x03}};
inline constexpr GUID kIidITreeWalker = {0x4042c624, 0x389c, 0x4afc, {0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc}};
inline constexpr GUID kIidICondition = {0x352ffba8, 0x0973, 0x437c, {0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9}};

// A provider that did not answer within the transaction or connection
// timeout; an element that is gone.
inline constexpr HRESULT kErrorTimeout = static_cast<HRESULT>(0x80131505);
inline constexpr HRESULT kErrorElementNotAvailable = static_cast<HRESULT>(0x80040201);

// Automation element property identifiers.
namespace property {
inline constexpr PropertyId kRuntimeId = 30000;
inline constexpr PropertyId kBoundingRectangle = 30001;  // VT_R8 | VT_ARRAY: left, top, width, height
inline constexpr PropertyId kProcessId = 30002;
inline constexpr PropertyId kControlType = 30003;
inline constexpr PropertyId kLocalizedControlType = 30004;
inline constexpr PropertyId kName = 30005;
inline constexpr PropertyId kIsEnabled = 30010;
inline constexpr PropertyId kClassName = 30012;
inline constexpr PropertyId kHelpText = 30013;
inline constexpr PropertyId kLabeledBy = 30018;  // VT_UNKNOWN: an IElement
inline constexpr PropertyId kIsPassword = 30019;
inline constexpr PropertyId kNativeWindowHandle = 30020;
inline constexpr PropertyId kIsValuePatternAvailable = 30043;
inline constexpr PropertyId kValueValue = 30045;
inline constexpr PropertyId kValueIsReadOnly = 30046;
inline constexpr PropertyId kLandmarkType = 30157;
inline constexpr PropertyId kFullDescription = 30159;
inline constexpr PropertyId kHeadingLevel = 30173;
}  // namespace property

// Control type identifiers.
namespace control {
inline constexpr ControlTypeId kButton = 50000, kCalendar = 50001, kCheckBox = 50002, kComboBox = 50003,
                               kEdit = 50004, kHyperlink = 50005, kImage = 50006, kListItem = 50007,
                               kList = 50008, kMenu = 50009, kMenuBar = 50010, kMenuItem = 50011,
                               kProgressBar = 50012, kRadioButton = 50013, kScrollBar = 50014, kSlider = 50015,
                               kSpinner = 50016, kStatusBar = 50017, kTab = 50018, kTabItem = 50019,
                               kText = 50020, kToolBar = 50021, kToolTip = 50022, kTree = 50023,
                               kTreeItem = 50024, kCustom = 50025, kGroup = 50026, kThumb = 50027,
                               kDataGrid = 50028, kDataItem = 50029, kDocument = 50030, kSplitButton = 50031,
                               kWindow = 50032, kPane = 50033, kHeader = 50034, kHeaderItem = 50035,
                               kTable = 50036, kTitleBar = 50037, kSeparator = 50038, kSemanticZoom = 50039,
                               kAppBar = 50040;
}  // namespace control

// Landmark types and heading levels.
inline constexpr int kLandmarkCustom = 80000, kLandmarkForm = 80001, kLandmarkMain = 80002,
                     kLandmarkNavigation = 80003, kLandmarkSearch = 80004;
inline constexpr int kHeadingLevelNone = 80050, kHeadingLevel1 = 80051, kHeadingLevel9 = 80059;

}  // namespace hitname::uia
