// The one way the library reports a failure: store its code (101..104) in the error
// variable of the container family (hash_errno or heapsrch_errno) and hand back the
// caller's failure result, 0 or null.  Variables are left alone on success.
#ifndef ORV_SRC_ERROR_CODE_H
#define ORV_SRC_ERROR_CODE_H

namespace orv {

class ErrorVariable {
 public:
  explicit constexpr ErrorVariable(int& variable) : variable_(variable) {}

  int fail(int code) const {
    variable_ = code;
    return 0;
  }

  template <class T>
  T* failNull(int code) const {
    variable_ = code;
    return nullptr;
  }

 private:
  int& variable_;
};

}  // namespace orv

#endif  // ORV_SRC_ERROR_CODE_H
