// The process-wide OID tree (see SharedOIDTree in oidtree.h): one tree built
// under a lock on first successful use, released with the library.
#include <memory>
#include <mutex>

#include "oidtree.h"

namespace {

std::mutex g_sharedTreeMutex;
std::unique_ptr<OIDTree> g_sharedTree;

}  // namespace

OIDTree* SharedOIDTree(int* result) {
  std::lock_guard<std::mutex> lock(g_sharedTreeMutex);
  int built = 0;
  if (!g_sharedTree) {
    auto tree = std::make_unique<OIDTree>(&built);
    if (built == 0) g_sharedTree = std::move(tree);
  }
  if (result != nullptr) *result = built;
  return g_sharedTree.get();
}
