// Constants, error codes and small records shared by the proxy core, the
// droplets and the client programs.
//
// The texts here are the server's identity as it shows itself on the console
// and in every HTTP response header. Error codes are plain negative ints so
// that they cross the droplet boundary unchanged; Proxy::Err2Str names them.
// Records are C-style so that droplets built separately agree on their layout.
#pragma once

// ------------------------------------------------------------ identity

extern const char applName[];         // "Parlane"
extern const char shortVersStr[];     // "0.86"
extern const char personalityName[];  // "Linux (x86)"
extern const char threadSupport[];    // " MT"
extern const char sllEnabled[];       // printed after the banner line
extern const char buildDate[];        // "May 2, 1997"
extern const char versionString[];    // what-string: application name and version

// Size of theApplicationName, the server identification formatted at start-up.
constexpr int kApplicationNameSize = 96;
// "Parlane v.0.86 [Linux (x86) MT personality]\n" once a Proxy has been built.
extern char theApplicationName[kApplicationNameSize];

extern const char fileDividerChar;  // '/', separator of every path the core builds
extern const char localDirString[]; // "./", prefix of every relative path

// ------------------------------------------------------------ error codes

// Results of the core; 0 is success. Proxy::Err2Str gives the name of each.
enum ProxyErrorCode {
  PX_NO_ERROR = 0,
  PX_UNKNOWN_HOST = -128,
  PX_SOCKET_CREATION_FAILED = -129,
  PX_RPC_CALL_FAILED = -130,
  PX_EVENT_QUEUE_FULL = -131,
  PX_EMPTY_EVENT_QUEUE = -132,
  PX_EVENT_OUT_OF_RANGE = -133,
  PX_UNKNOWN_EVENT = -134,
  PX_NOT_OWNER = -135,
  PX_UNKNOWN_SERVICE = -136,
  PX_UNEXISTING_PEER = -137,
  PX_RPC_TIMEOUT = -138,
};

// ------------------------------------------------------------ records

// A reply of a remote service: length 0 means "no reply".
struct OutParam {
  int length;
  char* data;
};

// A request as a remote service function sees it: the service name (not
// terminated) and the input text.
struct InParam {
  int serviceNameLength;
  char* serviceName;
  int inputLength;
  char* input;
};

// Two owned texts (a preference name and its value), both freed by the
// destructor. Used by droplets; the core does not use it itself.
class PrefEntry {
 public:
  // Copies both texts (null stays null).
  PrefEntry(const char* name, const char* value);
  ~PrefEntry();
  PrefEntry(const PrefEntry&) = delete;
  PrefEntry& operator=(const PrefEntry&) = delete;

  char* name;
  char* value;
};
