// message_manager.cpp -- the stack of message boxes.
#include "game/core/message_manager.h"

#include <vector>

#include "game/core/message.h"

namespace game {
namespace {

// Boxes not yet asked to be destroyed, oldest first (destruction is deferred to the end of the frame).
std::vector<engine::Object*> LiveBoxes(const engine::Object& container) {
    std::vector<engine::Object*> boxes;
    for (engine::Transform* child : container.GetTransform().Children()) {
        engine::Object& box = child->GetObject();
        // Skipping boxes already marked for destruction lets two HideMessage calls in one frame
        // remove two different boxes, and keeps Count and Top correct before the frame ends.
        if (!box.IsDestroyed() && box.GetComponent<MessageTemplate>()) {
            boxes.push_back(&box);
        }
    }
    return boxes;
}

}  // namespace

void MessageManager::Show(const std::string& titleText, const std::string& text) {
    engine::Object* container = messageRect.Get();
    // Both the container and the builder must be set before the first Show; otherwise the message
    // is only logged as a warning and dropped.
    if (!container || !template_) {
        GetWorld().GetLog().Warning("MessageManager has no container or box template");
        return;
    }
    container->SetActive(true);
    MessageTemplate& box = template_(GetWorld(), container->GetTransform());
    // LiveBoxes reads age from child order, so the new box has to be last for Top and HideMessage
    // to treat it as the newest.
    box.GetTransform().SetAsLastSibling();
    if (auto* t = box.title.Get()) {
        t->SetText(UpperCaseTitle(titleText));
    }
    if (auto* d = box.description.Get()) {
        d->SetText(text);
    }
    if (auto* close = box.closeButton.Get()) {
        // The handler holds a Ref, not a bare this, so a click after the manager is gone does
        // nothing.
        engine::Ref<MessageManager> self(this);
        close->OnClick().Subscribe([self] {
            if (self) {
                self->HideMessage();
            }
        });
    }
}

void MessageManager::HideMessage() {
    engine::Object* container = messageRect.Get();
    if (!container) {
        return;
    }
    const auto boxes = LiveBoxes(*container);
    // The count is taken before the destruction below, so 1 means the last box is about to go and
    // the container is hidden with it; with 2, it stays visible for the remaining box.
    if (boxes.size() <= 1) {
        container->SetActive(false);
    }
    if (!boxes.empty()) {
        GetWorld().Destroy(*boxes.back());
    }
}

std::size_t MessageManager::Count() const {
    engine::Object* container = messageRect.Get();
    return container ? LiveBoxes(*container).size() : 0;
}

MessageTemplate* MessageManager::Top() const {
    engine::Object* container = messageRect.Get();
    if (!container) {
        return nullptr;
    }
    const auto boxes = LiveBoxes(*container);
    return boxes.empty() ? nullptr : boxes.back()->GetComponent<MessageTemplate>();
}

}  // namespace game
