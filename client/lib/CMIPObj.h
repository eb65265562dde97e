// CMIPObj: an Information that asks the gateway's CMIP batch services to
// create, delete, get, set and act on managed object instances, to describe
// object classes, and to forward notifications through an event forwarding
// discriminator (EFD) that the gateway keeps for this object.
//
// Every request goes to "/BATCH/<service>/<gateway name>/<query>"; the gateway
// name defaults to "MIBCTL". The managed object is described by the parameters
// "objectClass", "objectInstance", "scope" and the operation's attributes.
#pragma once

#include "Information.h"

class CMIPObj : public Information {
 public:
  // dropletName is the gateway name (null means "MIBCTL"); no EFD.
  explicit CMIPObj(const char* dropletName = "MIBCTL");
  // Deletes the EFD at the gateway if this object created one; a failure of
  // that request is ignored, since a destructor cannot report it.
  ~CMIPObj() override;

  // Same gateway name, copies of all parameters, a connection to the same
  // proxy if there is one, no EFD.
  Information* Clone() override;

  void SetDroplet(const char* name);
  const char* GetDroplet() const { return droplet_; }
  void SetObjectClass(const char* text);
  char* GetObjectClass() const;
  void SetObjectInstance(const char* text);
  char* GetObjectInstance() const;

  // Single-response operations: "scope" is dropped before sending, exactly one
  // record must come back and its pairs replace the parameters. Action with
  // confirmed sends "confirmedRequest=1" for that request only.
  void Create();
  void Delete();
  void Get();
  void Set();
  void Action(bool confirmed);

  // Scoped operations: "scope" defaults to "(individualLevels 1)" (and stays);
  // one record per managed object that answered, owned by the caller.
  Information** DeleteScoped();
  Information** GetScoped();
  Information** SetScoped();
  Information** ActionScoped(bool confirmed);

  // The class information of "objectClass" (sent as it stands) as one record
  // owned by the caller, or null; "Input Missing" without an object class.
  Information* GetActions();
  Information* GetNameBindings();

  // First reply line for the prepared query, as a new[] text, or null.
  char* ASNMetadata(const char* query);
  char* OIDMapping(const char* query);

  // Notifications through the EFD (service CMIP_Evr). supInst and filter are
  // optional and sent as they stand.
  void CreateEFD(const char* supInst, const char* filter);
  // Number of notifications waiting; -1 when the reply holds no number.
  int NotificationsAvailable();
  // One notification as a record owned by the caller, or null.
  Information* WaitForNotifications(int timeout);
  // Deletes the EFD at the gateway; nothing without one.
  void DeleteEFD();

 private:
  void SingleResponse(const char* service, bool confirmed);
  Information** Scoped(const char* service, bool confirmed);
  Information** SendParameters(const char* service, bool confirmed);
  Information* ClassInformation(const char* service);
  char* EventRequest(const char* query);
  void RequireEFD() const;

  char* droplet_;
  char* supInst_ = nullptr;
  char* rootDN_ = nullptr;
};
