#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace murmel {

// Lets the callbacks an object hands to others refer back to it without
// owning it: a call that arrives once the object (and with it its token) is
// gone does nothing, and returns a default value where it has one to return.
// Main thread: the token and its callbacks live on the thread that owns the
// object.
template <typename Owner>
class LifetimeToken {
public:
    explicit LifetimeToken(Owner& owner) : owner_(std::make_shared<Owner*>(&owner)) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    // A callable that runs `call` with the owner and its own arguments while
    // the owner lives. `call` is a member function or takes `Owner&` first.
    template <typename Call>
    auto guard(Call call) const {
        return [alive = std::weak_ptr<Owner*>(owner_),
                call = std::move(call)](auto&&... arguments) {
            using Result = std::invoke_result_t<const Call&, Owner&, decltype(arguments)...>;
            if (auto owner = alive.lock()) {
                return std::invoke(call, **owner, std::forward<decltype(arguments)>(arguments)...);
            }
            return Result();
        };
    }

private:
    std::shared_ptr<Owner*> owner_;
};

}  // namespace murmel
