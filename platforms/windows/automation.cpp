// The UIA client of the process: COM on a multithreaded apartment, then
// CUIAutomation8 (Windows 8 and later, with IUIAutomation2's timeouts),
// else CUIAutomation. Made once and kept until the process ends.
#include <mutex>

#include "access/unanswering.h"
#include "backend.h"
#include "com.h"

namespace hitname::windows_backend {
namespace {

// What a description reads of an element; see smallProperties().
constexpr uia::PropertyId kSmallProperties[] = {
    uia::property::kRuntimeId,       uia::property::kBoundingRectangle,     uia::property::kProcessId,
    uia::property::kControlType,     uia::property::kLocalizedControlType,  uia::property::kName,
    uia::property::kIsEnabled,       uia::property::kClassName,             uia::property::kHelpText,
    uia::property::kLabeledBy,       uia::property::kIsPassword,            uia::property::kNativeWindowHandle,
    uia::property::kIsValuePatternAvailable, uia::property::kValueIsReadOnly, uia::property::kLandmarkType,
    uia::property::kFullDescription, uia::property::kHeadingLevel,
};

struct Client {
  ComPtr<uia::IAutomation> automation;
  ComPtr<uia::ICacheRequest> cacheRequest;
  ComPtr<uia::ICondition> controlView;
  ComPtr<uia::ITreeWalker> walker;
};

AutomationFactory replacement = nullptr;

ComPtr<uia::IAutomation> createAutomation() {
  if (replacement) return ComPtr<uia::IAutomation>(replacement());
  ComPtr<uia::IAutomation> made;
  for (const GUID& clsid : {uia::kClsidCUIAutomation8, uia::kClsidCUIAutomation}) {
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uia::kIidIAutomation,
                                   reinterpret_cast<void**>(made.put()))) && made)
      return made;
  }
  return {};
}

Client makeClient() {
  Client client;
  // S_FALSE: already initialised on this thread; RPC_E_CHANGED_MODE: a
  // single-threaded apartment, where UIA still works from this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return client;
  ComPtr<uia::IAutomation> automation = createAutomation();
  if (!automation) return client;
  if (FAILED(automation->CreateCacheRequest(client.cacheRequest.put())) || !client.cacheRequest) return client;
  for (const uia::PropertyId property : kSmallProperties) client.cacheRequest->AddProperty(property);
  client.cacheRequest->put_TreeScope(uia::TreeScope_Element);
  if (FAILED(automation->get_ControlViewCondition(client.controlView.put())) || !client.controlView) return client;
  client.cacheRequest->put_TreeFilter(client.controlView.get());
  // The walker UIA keeps for the control view, else one made over its
  // condition: the same walk, which some clients hand out only this way.
  if ((FAILED(automation->get_ControlViewWalker(client.walker.put())) || !client.walker) &&
      (FAILED(automation->CreateTreeWalker(client.controlView.get(), client.walker.put())) || !client.walker))
    return client;
  client.automation = std::move(automation);
  return client;
}

Client& client() {
  static std::once_flag once;
  static Client* made = nullptr;  // never freed: COM may be gone at exit
  std::call_once(once, [] { made = new Client(makeClient()); });
  return *made;
}

}  // namespace

void replaceAutomation(AutomationFactory factory) { replacement = factory; }

uia::IAutomation* automation() { return client().automation.get(); }
uia::ICacheRequest* smallProperties() { return client().cacheRequest.get(); }
uia::ICondition* controlViewCondition() { return client().controlView.get(); }
uia::ITreeWalker* controlViewWalker() { return client().walker.get(); }

bool setTimeouts(DWORD milliseconds) {
  uia::IAutomation* client = automation();
  if (!client) return false;
  ComPtr<uia::IAutomation2> second;
  if (FAILED(client->QueryInterface(uia::kIidIAutomation2, reinterpret_cast<void**>(second.put()))) || !second)
    return false;
  const bool connection = SUCCEEDED(second->put_ConnectionTimeout(milliseconds));
  const bool transaction = SUCCEEDED(second->put_TransactionTimeout(milliseconds));
  // Reading an element must never move the user's focus.
  const bool focus = SUCCEEDED(second->put_AutoSetFocus(FALSE));
  return connection && transaction && focus;
}

bool mayAsk(Pid pid) { return pid != 0 ? !isUnanswering(pid) : !isRequestOutOfTime(); }

}  // namespace hitname::windows_backend
