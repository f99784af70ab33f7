/*
 * Links components into an ownership tree: construction appends to the owner's list, and
 * destruction first empties the component's own list, then removes it from its owner's.
 */
#include "vcl/core/classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        // The child is already off the list; clearing its owner keeps its destructor from
        // searching there again.
        last->owner_ = nullptr;
        delete last;
    }
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    for (TComponent* c : components_)
        if (c->name_.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QWidget* TComponent::OwnerWindow() const
{
    return owner_ ? owner_->OwnerWindow() : nullptr;
}

} // namespace vcl
