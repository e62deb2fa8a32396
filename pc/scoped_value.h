// Gives a variable a value for the length of a scope: the old value comes
// back when the scope is left, by a return or by an exception (a hook or a
// sysop key may end the door from deep inside).
//
//   pc::ScopedValue depth(depth_, depth_ + 1);   // a nesting counter
//   pc::ScopedValue off(hooksEnabled, false);    // a flag
#pragma once
#include <utility>

namespace pc {

template <class T>
class [[nodiscard]] ScopedValue {
 public:
  ScopedValue(T& target, T value) : target_(target), saved_(std::exchange(target, std::move(value))) {}
  ~ScopedValue() { target_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace pc
