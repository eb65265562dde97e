// BatchDroplet: the descriptor every batch droplet uses: version 73, loaded
// on first use, never unloaded for idleness, description "Empty Field", a
// URL handler and no services. Only the URL, the handler and the term
// function (a droplet that owns threads stops them there) differ.
#pragma once

#include "DropletApi.h"

constexpr DropletDescriptor BatchDropletDescriptor(const char* url, UrlHandlerProc handler,
                                                   DropletProc term = nullptr) {
  return DropletDescriptor{
      kDropletVersion,  // version
      1,                // loaded on first use
      -1,               // never unloaded for idleness
      url,              // URL prefix it serves
      "Empty Field",    // description
      nullptr,          // init
      term,             // term
      handler,          // URL handler
      nullptr,          // local services
      nullptr,          // remote services
  };
}
