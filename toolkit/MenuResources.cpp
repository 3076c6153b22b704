#include "toolkit/MenuResources.h"

#include <map>

namespace {
// User-interface thread only, like every menu.
std::map<int, QVMenuBuilder>& Builders()
{
    static std::map<int, QVMenuBuilder> builders;
    return builders;
}
} // namespace

void QVRegisterMenuResource(int menuId, QVMenuBuilder builder)
{
    if (builder) Builders()[menuId] = std::move(builder);
    else Builders().erase(menuId);
}

QMenu* QVLoadMenuResource(int menuId, QWidget* parent)
{
    const auto it = Builders().find(menuId);
    return it == Builders().end() ? nullptr : it->second(parent);
}
