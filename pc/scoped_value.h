// Gives a variable a value for the length of a scope: the old value comes
// back when the scope is left, by a return or by an exception (a hook or a
// sysop key may end the door from deep inside).
//
//   pc::ScopedValue depth(depth_, depth_ + 1);   // a nesting counter
//   pc::ScopedValue off(hooksEnabled, false);    // a flag
//
// OnUnwind runs an action only when its scope is left by an exception: what
// a call that ends half-way (a hang-up, the time limit) must put right.
//
//   pc::OnUnwind abandon([&] { files.Delete(name); });
#pragma once
#include <exception>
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

template <class Action>
class [[nodiscard]] OnUnwind {
 public:
  explicit OnUnwind(Action action) : action_(std::move(action)), unwinding_(std::uncaught_exceptions()) {}
  ~OnUnwind() {
    if (armed_ && std::uncaught_exceptions() > unwinding_) action_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;
  // From here on the scope's work ended in order: nothing to put right.
  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  int unwinding_;
  bool armed_ = true;
};

}  // namespace pc
