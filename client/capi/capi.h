/* Plain-function wrapper of the client library: unmangled functions over text
 * handles, for callers that pass only texts and numbers.
 *
 * A handle is "@" followed by the object's address ("@%p"); it is valid while
 * it is in the process's handle table. No exception leaves these functions:
 * errors give -1 (int results) or null (texts and handles) and leave their
 * message in the error text (InfoGetLastError), which successful calls do not
 * clear. Returned texts stay valid until the handle is deleted, or, for the
 * one-shot functions and the error text, until the next call that writes the
 * same static buffer. One thread at a time per handle and for the buffers. */
#ifndef PARLANE_CLIENT_CAPI_H
#define PARLANE_CLIENT_CAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handle table and error text ---- */
void InfoInit(void);
void InfoTerm(void);
char* InfoGetLastError(void);
/* The proxy's sentence naming the cause of the last error (for example "No
 * response from 127.0.0.9:161 within 10 s" after "noResponse"), or "" when
 * it sent none; written together with the error text. */
char* InfoGetLastErrorDetail(void);
/* Empties the error text and its detail; returns the error text. */
char* InfoClearError(void);
/* Deletes the handle and, when it owns it, its object. Deleting a result list
 * also invalidates the record handles taken from it. */
void InfoDeleteObject(const char* handle);

/* ---- any object (CMIP, SNMP or record handle) ---- */
void InfoUseProxy(const char* handle, const char* host, int port);
char* InfoGetParameter(const char* handle, const char* name);
void InfoAddParameter(const char* handle, const char* name, const char* value);
void InfoRemoveAllParameters(const char* handle);
void InfoResetIterator(const char* handle);
/* The next pair; both outputs null after the last one. */
void InfoNextParameter(const char* handle, char** name, char** value);
/* A handle (not owning) for the next record of a result list; null after the
 * last. It must not be used after the list handle is deleted. */
char* InfoNextRecord(const char* listHandle);

/* ---- SNMP ---- */
char* SNMPCreate(const char* agentHost, int agentPort);
void SNMPSetAgent(const char* handle, const char* agentHost, int agentPort);
int SNMPGet(const char* handle);
int SNMPGetNext(const char* handle);
int SNMPSet(const char* handle);
char* SNMPWalk(const char* handle);
char* SNMPAttrInfo(const char* handle, const char* query);
char* SNMPOIDMap(const char* handle, const char* query);
/* One-shot requests through a temporary SNMPObj; the results live in static
 * buffers (value up to 4095 characters, name up to 511, longer texts cut). */
char* SNMPGetValue(const char* proxyHost, int proxyPort, const char* agentHost, int agentPort,
                   const char* community, const char* oid);
char* SNMPGetNextValue(const char* proxyHost, int proxyPort, const char* agentHost, int agentPort,
                       const char* community, const char* oid, char** name);
char* SNMPMapOID(const char* proxyHost, int proxyPort, const char* query);

/* ---- CMIP ---- */
char* CMIPCreate(const char* dropletName);
char* CMIPSetDroplet(const char* handle, const char* name);
void CMIPSetObjectClass(const char* handle, const char* text);
void CMIPSetObjectInstance(const char* handle, const char* text);
char* CMIPGetObjectClass(const char* handle);
char* CMIPGetObjectInstance(const char* handle);
int CMIPGet(const char* handle);
int CMIPSet(const char* handle);
int CMIPAction(const char* handle, int confirmed);
char* CMIPDeleteScoped(const char* handle);
char* CMIPGetScoped(const char* handle);
char* CMIPSetScoped(const char* handle);
char* CMIPActionScoped(const char* handle, int confirmed);
char* CMIPGetActions(const char* handle);
char* CMIPGetNameBindings(const char* handle);
char* CMIPWaitForNotifications(const char* handle, int timeout);
int CMIPNotificationsAvailable(const char* handle);
int CMIPCreateEFD(const char* handle, const char* supInst, const char* filter);
void CMIPDeleteEFD(const char* handle);
char* CMIPASNMetadata(const char* handle, const char* query);
char* CMIPOIDMapping(const char* handle, const char* query);

#ifdef __cplusplus
}
#endif

#endif /* PARLANE_CLIENT_CAPI_H */
