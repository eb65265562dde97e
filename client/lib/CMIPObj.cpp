// CMIPObj: CMIP requests and the EFD through the gateway (see CMIPObj.h).
//
// "confirmedRequest" is present only while a confirmed request is under way: a
// guard removes it again whether the request succeeds or raises, so a failed
// request leaves the parameters as they were.
#include "CMIPObj.h"

#include <cstring>
#include <memory>
#include <string>

#include "ClientText.h"
#include "ProxyConnection.h"

namespace {

// Used by the constructor and by SetDroplet whenever the given name is null.
constexpr const char* kDefaultGateway = "MIBCTL";
// Scoped adds this only when no "scope" parameter is set, and leaves it in place after the
// request.
constexpr const char* kDefaultScope = "(individualLevels 1)";
constexpr const char* kConfirmed = "confirmedRequest";
constexpr const char* kEventService = "CMIP_Evr";
constexpr const char* kEFDExists = "EFD created already";
constexpr const char* kEFDMissing = "EFD not yet created";
constexpr const char* kEFDFailed = "Unable to create EFD";

// Adds "confirmedRequest=1" for the life of a request when it is confirmed.
class ConfirmedRequestScope {
 public:
  // The parameter is removed in the destructor, which also runs while an exception unwinds, so a
  // confirmed request that raises still leaves no "confirmedRequest" behind. Copying is deleted so
  // that the parameter is removed only once.
  ConfirmedRequestScope(Information& info, bool confirmed) : info_(info), confirmed_(confirmed) {
    if (confirmed_) info_.AddParameter(kConfirmed, "1", true);
  }
  ~ConfirmedRequestScope() {
    if (confirmed_) info_.RemoveParameter(kConfirmed);
  }
  ConfirmedRequestScope(const ConfirmedRequestScope&) = delete;
  ConfirmedRequestScope& operator=(const ConfirmedRequestScope&) = delete;

 private:
  Information& info_;
  bool confirmed_;
};

}  // namespace

CMIPObj::CMIPObj(const char* dropletName)
    : droplet_(CopyText(dropletName != nullptr ? dropletName : kDefaultGateway)) {}

// DeleteEFD runs first because its request still needs supInst_, rootDN_ and droplet_; it does
// nothing when no EFD was created.
CMIPObj::~CMIPObj() {
  try {
    DeleteEFD();
  } catch (...) {
    // The gateway could not be told; its EFD stays until it times out there.
  }
  delete[] supInst_;
  delete[] rootDN_;
  delete[] droplet_;
}

// The copy starts with supInst_ null, so destroying the clone never deletes this object's EFD at
// the gateway.
Information* CMIPObj::Clone() {
  auto* copy = new CMIPObj(droplet_);
  copy->CopyParameters(this);
  CopyProxyTo(*copy);
  return copy;
}

void CMIPObj::SetDroplet(const char* name) {
  // The new copy is made before the old text is freed, so SetDroplet(GetDroplet()) still copies
  // valid memory.
  char* replacement = CopyText(name != nullptr ? name : kDefaultGateway);
  delete[] droplet_;
  droplet_ = replacement;
}

void CMIPObj::SetObjectClass(const char* text) { AddParameter("objectClass", text, true); }

char* CMIPObj::GetObjectClass() const { return GetParameter("objectClass"); }

void CMIPObj::SetObjectInstance(const char* text) { AddParameter("objectInstance", text, true); }

char* CMIPObj::GetObjectInstance() const { return GetParameter("objectInstance"); }

// ------------------------------------------------------------ operations

Information** CMIPObj::SendParameters(const char* service, bool confirmed) {
  // The scope object lives until RequestRecords returns or raises, so "confirmedRequest" goes out
  // with this one request only.
  ConfirmedRequestScope confirmation(*this, confirmed);
  return RequireProxy().RequestRecords(service, droplet_, this);
}

void CMIPObj::SingleResponse(const char* service, bool confirmed) {
  // The result is discarded: this call only checks for a proxy before "scope" is removed, so an
  // object without one keeps its parameters.
  RequireProxy();
  RemoveParameter("scope");
  TakeSingleRecord(SendParameters(service, confirmed));
}

Information** CMIPObj::Scoped(const char* service, bool confirmed) {
  RequireProxy();
  // An existing scope is sent as it stands. Without one, "(individualLevels 1)" is added and stays
  // for later calls.
  if (GetParameter("scope") == nullptr) AddParameter("scope", kDefaultScope, true);
  return SendParameters(service, confirmed);
}

void CMIPObj::Create() { SingleResponse("CMIP_Create", false); }
void CMIPObj::Delete() { SingleResponse("CMIP_Delete", false); }
void CMIPObj::Get() { SingleResponse("CMIP_Get", false); }
void CMIPObj::Set() { SingleResponse("CMIP_Set", false); }
void CMIPObj::Action(bool confirmed) { SingleResponse("CMIP_Action", confirmed); }

Information** CMIPObj::DeleteScoped() { return Scoped("CMIP_Delete", false); }
Information** CMIPObj::GetScoped() { return Scoped("CMIP_Get", false); }
Information** CMIPObj::SetScoped() { return Scoped("CMIP_Set", false); }
Information** CMIPObj::ActionScoped(bool confirmed) { return Scoped("CMIP_Action", confirmed); }

// ------------------------------------------------------------ class information and metadata

Information* CMIPObj::ClassInformation(const char* service) {
  ProxyConnection& proxy = RequireProxy();
  // GetObjectClass may return null, and the null is passed on to the request.
  return proxy.RequestRecord(service, droplet_, GetObjectClass());
}

Information* CMIPObj::GetActions() { return ClassInformation("Get_Actions"); }

Information* CMIPObj::GetNameBindings() { return ClassInformation("Get_NameBindings"); }

char* CMIPObj::ASNMetadata(const char* query) { return RequireProxy().RequestLine("ASN_Metadata", droplet_, query); }

char* CMIPObj::OIDMapping(const char* query) { return RequireProxy().RequestLine("OID_Mapping", droplet_, query); }

// ------------------------------------------------------------ event forwarding discriminator

void CMIPObj::RequireEFD() const {
  if (supInst_ == nullptr) throw kEFDMissing;
}

char* CMIPObj::EventRequest(const char* query) { return RequireProxy().RequestLine(kEventService, droplet_, query); }

// The reply line is "<EFD name>#<root DN>"; a line without "#" names the EFD
// and leaves the root DN empty.
void CMIPObj::CreateEFD(const char* supInst, const char* filter) {
  // Each object holds at most one EFD; a second CreateEFD raises before anything is sent.
  if (supInst_ != nullptr) throw kEFDExists;
  std::string query = "?command=createEFD";
  if (supInst != nullptr) query += std::string("&supInst=") + supInst;
  if (filter != nullptr) query += std::string("&filter=") + filter;
  std::unique_ptr<char[]> line(EventRequest(query.c_str()));
  // supInst_ stays null here, so CreateEFD can be called again.
  if (!line) throw kEFDFailed;
  // For the reply "abc#xyz", supInst_ becomes "abc" and rootDN_ "xyz". For "abc" alone, rootDN_
  // becomes "".
  char* hash = std::strchr(line.get(), '#');
  const char* root = "";
  if (hash != nullptr) {
    *hash = '\0';
    root = hash + 1;
  }
  rootDN_ = CopyText(root);
  // supInst_ is written last; RequireEFD and DeleteEFD test only this field to see whether an EFD
  // exists.
  supInst_ = CopyText(line.get());
}

int CMIPObj::NotificationsAvailable() {
  RequireEFD();
  // rootDN_ is not null here, because CreateEFD sets it together with supInst_.
  std::string query = std::string("?command=notificationsAvailable&rootDN=") + rootDN_;
  std::unique_ptr<char[]> line(EventRequest(query.c_str()));
  // A reply of "3 waiting" gives 3; a reply with no leading number, or no reply at all, gives -1.
  return LeadingNumber(line.get()).value_or(-1);
}

Information* CMIPObj::WaitForNotifications(int timeout) {
  ProxyConnection& proxy = RequireProxy();
  RequireEFD();
  std::string query = "?command=waitForNotifications&timeout=" + std::to_string(timeout) + "&rootDN=" + rootDN_;
  return proxy.RequestRecord(kEventService, droplet_, query.c_str());
}

void CMIPObj::DeleteEFD() {
  if (supInst_ == nullptr) return;
  std::string query = std::string("?command=deleteEFD&supInst=") + supInst_ + "&rootDN=" + rootDN_;
  // The reply is not inspected. If the request raises, both fields stay set, so the EFD is still
  // recorded and the destructor tries again.
  std::unique_ptr<char[]> line(EventRequest(query.c_str()));
  delete[] supInst_;
  delete[] rootDN_;
  supInst_ = nullptr;
  rootDN_ = nullptr;
}
