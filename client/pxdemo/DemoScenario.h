// The plain-function wrapper demonstration of pxdemo: one one-shot get of the
// agent's sysName.0 (port 161, community "public") through the proxy. The
// endpoints are parameters so that it can run against any proxy; pxdemo
// itself uses its fixed ones.
#pragma once

// Prints the value ("%s\n") and returns true, or prints "Error: %s\n" with
// the proxy's sentence about the cause when it sent one, else the wrapper's
// error text, and returns false.
bool RunDemo(const char* proxyHost, int proxyPort, const char* agentHost);
