// An owning pointer that copies what it points to: a copy holds a Clone() of
// the pointee, so a record holding polymorphic parts copies by default.
#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

template <class T>
class CClonePtr {
public:
    CClonePtr() = default;
    CClonePtr(std::nullptr_t) {} // NOLINT: as a null pointer converts
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CClonePtr(std::unique_ptr<U>&& p) : p_(std::move(p)) // NOLINT: takes ownership as unique_ptr does
    {}
    CClonePtr(const CClonePtr& other) : p_(other.p_ ? other.p_->Clone() : nullptr) {}
    CClonePtr& operator=(const CClonePtr& other)
    {
        if (this != &other) p_ = other.p_ ? other.p_->Clone() : nullptr;
        return *this;
    }
    CClonePtr(CClonePtr&&) noexcept = default;
    CClonePtr& operator=(CClonePtr&&) noexcept = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CClonePtr& operator=(std::unique_ptr<U>&& p)
    {
        p_ = std::move(p);
        return *this;
    }

    T* get() const { return p_.get(); }
    T* operator->() const { return p_.get(); }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    std::unique_ptr<T> release() { return std::move(p_); }
    friend bool operator==(const CClonePtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    std::unique_ptr<T> p_;
};
