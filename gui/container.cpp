#include "gui/container.h"

#include "gui/component.h"

#include <algorithm>

AContainer::~AContainer() {
    for (AComponent* child : children_)
        child->setParent(nullptr);
}

void AContainer::addComponent(AComponent* component) {
    if (component == nullptr || contains(component)) return;
    // A component lives in one container: moving it takes it out of the previous one, which
    // would otherwise keep a pointer to it.
    if (AContainer* previous = component->getParent()) previous->removeComponent(component);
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
