#include "gui/container.h"

#include "gui/component.h"

#include <algorithm>

AContainer::~AContainer() {
    for (AComponent* child : children_)
        child->setParent(nullptr);
}

void AContainer::addComponent(AComponent* component) {
    if (component == nullptr || contains(component)) return;
    component->setParent(this);
    children_.push_back(component);
    component->invalidate();
    listChanged_ = true;
}

void AContainer::removeComponent(AComponent* component) {
    const auto it = std::find(children_.begin(), children_.end(), component);
    if (it == children_.end()) return;
    component->setParent(nullptr);
    children_.erase(it);
    listChanged_ = true;
}

void AContainer::invalidateComponent(AComponent* component) {
    if (component != nullptr) component->invalidate();
}

bool AContainer::contains(const AComponent* component) const {
    return std::find(children_.begin(), children_.end(), component) != children_.end();
}
