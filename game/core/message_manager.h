// message_manager.h -- a stack of message boxes; the newest manager is the class-wide instance.
#pragma once

#include <functional>
#include <string>

#include "engine/core/singleton_component.h"
#include "engine/ui/graphics.h"
#include "engine/ui/selectable.h"

namespace game {

/// One stacked box.
class MessageTemplate : public engine::Component {
public:
    engine::Ref<engine::ui::Text> title;
    engine::Ref<engine::ui::Text> description;
    engine::Ref<engine::ui::Button> closeButton;
};

class MessageManager : public engine::SingletonComponent<MessageManager> {
public:
    /// Builds one box as a child of parent and returns its MessageTemplate.
    using TemplateBuilder = std::function<MessageTemplate&(engine::World& world, engine::Transform& parent)>;

    /// The container the boxes are stacked in.
    engine::ObjectRef messageRect;
    /// The box template ("template" is a keyword here).
    TemplateBuilder template_;

    /// Shows the container and adds a new box as its last child; its close button calls HideMessage().
    void Show(const std::string& titleText, const std::string& text);
    /// Destroys the newest box; hides the container when it held at most one.
    void HideMessage();
    /// Boxes shown now (not counting those already being destroyed).
    std::size_t Count() const;
    /// The newest box, or null.
    MessageTemplate* Top() const;
};

}  // namespace game
