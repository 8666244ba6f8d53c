#pragma once
// Owners for COM interfaces (mingw-w64 has no WRL): a reference held and released once, and
// the small class that turns a lambda into a WebView2 completion or event handler.
#include <objbase.h>

#include <functional>
#include <utility>

namespace velinor::host {

/// Holds one reference to a COM interface and releases it when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  /// Takes a reference the caller already owns (a new object, an out parameter).
  static ComPtr adopt(T* raw) {
    ComPtr owned;
    owned.raw_ = raw;
    return owned;
  }
  /// Adds a reference of its own to `raw`.
  static ComPtr share(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : raw_(other.raw_) {
    if (raw_ != nullptr) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (raw_ != nullptr) std::exchange(raw_, nullptr)->Release();
  }
  [[nodiscard]] T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  /// For out parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &raw_;
  }
  /// The same object through another of its interfaces; empty when it has none.
  template <typename U>
  [[nodiscard]] ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (raw_ != nullptr &&
        FAILED(raw_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) {
      other.reset();
    }
    return other;
  }

 private:
  T* raw_ = nullptr;
};

template <typename Interface, typename Invoke>
class Handler;

/// A handler object for one of WebView2's single-method handler interfaces (completion and
/// event handlers). Exceptions stop here: a throwing lambda answers E_FAIL.
template <typename Interface, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  Handler(REFIID iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return invoke_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~Handler() = default;

  const IID iid_;
  std::function<HRESULT(Args...)> invoke_;
  LONG references_ = 1;
};

/// A new handler of interface `Interface` (identified by `iid`) that calls `invoke`.
template <typename Interface, typename F>
ComPtr<Interface> make_handler(REFIID iid, F invoke) {
  using H = Handler<Interface, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new H(iid, std::move(invoke)));
}

}  // namespace velinor::host
