// Droplet "/SNMP/TRAPS": the live trap page.
//
// "/SNMP/TRAPS?port=P" writes a page whose script does the listening through
// the trap service "/BATCH/SNMP_Trap": it opens a listener on UDP port P
// (createTrapListener), fetches what has arrived four times a second
// (takeTraps, JSON) and puts each trap on top of the list, and deletes the
// listener when the page goes away (pagehide, with a keepalive fetch that
// outlives the page). A page restored from the browser's back/forward cache
// opens a new one. A listener that no page deleted (a browser that died) is
// dropped by the trap service once nobody has asked about it for a while.
//
// The page itself holds no listener, so it is written at once; what the
// service answers (the port is taken, say) shows on the page's status line.
#include <optional>
#include <string>

#include "DropletApi.h"
#include "PageOutput.h"
#include "PageQuery.h"

namespace {

using namespace snmppages;

constexpr int kHighestPort = 65535;

// The decoded value of the query's field "port"; nullopt without one.
std::optional<std::string> PortField(const std::string& query) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string field = query.substr(start, end - start);
    if (field.starts_with("port=")) return DecodeFormText(field.substr(5));
    start = end + 1;
  }
  return std::nullopt;
}

// The port when text is a whole number from 1 to 65535.
std::optional<int> PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > kHighestPort) return std::nullopt;
  return port;
}

// The script of the page; "@PORT@" stands for the port. Everything that
// comes from a trap is put into the page as text, never as HTML.
constexpr char kScript[] = R"JS(<SCRIPT>
(() => {
  const port = @PORT@;
  const service = '/BATCH/SNMP_Trap?command=';
  const pollEvery = 250;     // ms between two fetches of what has arrived
  const openTries = 12;      // a reloaded page's old listener may hold the port for a moment
  const state = document.getElementById('state');
  const list = document.getElementById('traps');
  let listener = null;
  let timer = null;
  let received = 0;

  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const get = async (command) => (await fetch(service + command, { cache: 'no-store' }));

  function cell(row, text, bold) {
    const td = row.insertCell();
    td.textContent = text;
    if (bold) td.style.fontWeight = 'bold';
    return td;
  }

  function show(trap) {
    received += 1;
    const row = list.insertRow(1);
    cell(row, String(received));
    const now = new Date();
    cell(row, now.toLocaleTimeString([], { hour12: false }) + '.' + String(now.getMilliseconds()).padStart(3, '0'));
    cell(row, trap.version === '1' ? 'v1' : 'v2c');
    cell(row, trap.trap, true);
    const fields = cell(row, '');
    for (const field of trap.fields) {
      const line = document.createElement('div');
      const name = document.createElement('b');
      name.textContent = field.name;
      line.append(name, ' = ', field.value);
      fields.append(line);
    }
  }

  async function poll() {
    timer = null;
    const id = listener;
    if (id === null) return;
    try {
      const reply = await (await get('takeTraps&socketId=' + id)).json();
      if (listener !== id) return;
      if (reply.error) {
        // The service no longer knows it (dropped as abandoned): listen anew.
        listener = null;
        state.textContent = 'Lost the listener (' + reply.error + '); opening a new one.';
        return open();
      }
      for (const trap of reply.traps) show(trap);
    } catch (e) {
      state.textContent = 'The proxy does not answer (' + e + '); trying again.';
    }
    if (listener === id) timer = setTimeout(poll, pollEvery);
  }

  async function open() {
    for (let attempt = 1; ; ++attempt) {
      let lines;
      try {
        lines = (await (await get('createTrapListener&trapPort=' + port)).text()).split('\n');
      } catch (e) {
        lines = ['', String(e)];
      }
      if (lines[0] !== '') {
        listener = lines[0];
        state.textContent = 'Listening on UDP port ' + port + ' (trap listener ' + listener +
                            '). Newest trap first.';
        return poll();
      }
      if (attempt === openTries) {
        state.textContent = 'Not listening: ' + lines[1];
        return;
      }
      await pause(pollEvery);
    }
  }

  function close() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (listener === null) return;
    fetch(service + 'deleteTrapListener&socketId=' + listener, { keepalive: true, cache: 'no-store' });
    listener = null;
    state.textContent = 'Closed.';
  }

  addEventListener('pagehide', close);
  addEventListener('pageshow', (event) => { if (event.persisted) open(); });
  open();
})();
</SCRIPT>
)JS";

std::string Script(const std::string& port) {
  std::string script = kScript;
  const std::string mark = "@PORT@";
  script.replace(script.find(mark), mark.size(), port);
  return script;
}

void SendInvalidPort(PageWriter& out, const std::string& given) {
  out.Send("<H2> " + Icon("NoAccess.gif") + " Invalid trap port '" + EscapeHtml(given) + "'</H2>\n");
  out.Send("<P>Name the UDP port to listen on, a number from 1 to 65535: /SNMP/TRAPS?port=1162</P>\n");
}

void ServeTrapPage(int socket, char* /*subPath*/, char* rawQuery, int /*port*/) {
  PageWriter out(socket);
  out.SendHtmlResponseHeader();
  const std::string query = UrlPart(rawQuery);
  const PageQuery q = ParsePageQuery(query.c_str(), LocalHostName());
  const std::optional<std::string> given = PortField(query);
  const std::optional<int> port = given ? PortNumber(*given) : std::nullopt;
  if (!port) {
    out.Send("<TITLE>SNMP traps</TITLE>\n<BODY>\n");
    out.SendUserHeader(q);
    SendInvalidPort(out, given.value_or(""));
    out.SendPageEnd(q);
    return;
  }
  const std::string number = std::to_string(port.value());
  out.Send("<TITLE>SNMP traps on port " + number + "</TITLE>\n<BODY>\n");
  out.SendUserHeader(q);
  out.Send("<H2> " + Icon("Earth.gif") + " SNMP traps on UDP port " + number + " </H2>\n");
  out.Send("<P ID=\"state\">Opening a trap listener ...</P>\n<hr>\n");
  out.Send(
      "<TABLE ID=\"traps\" BORDER=1 CELLPADDING=4 CELLSPACING=0>\n"
      "<TR><TH>#</TH><TH>Received</TH><TH>Version</TH><TH>Trap</TH><TH>Variables</TH></TR>\n</TABLE>\n<hr>\n");
  out.Send(Script(number));
  out.SendPageEnd(q);
}

DropletDescriptor descriptor = {
    kDropletVersion, 1 /* on demand */, -1 /* lifetime */, "/SNMP/TRAPS", "Empty Field",
    nullptr /* init */, nullptr /* term */, ServeTrapPage, nullptr, nullptr};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
