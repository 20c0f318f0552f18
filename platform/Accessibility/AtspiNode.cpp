#include "platform/Accessibility/AtspiNode.h"

#include "platform/Accessibility/AtspiBus.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* valueInterface = "org.a11y.atspi.Value";
constexpr const char* selectionInterface = "org.a11y.atspi.Selection";
constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* nullPath = "/org/a11y/atspi/null";
constexpr dbus_uint32_t screenCoordinates = 0;
// AT-SPI state numbers: bits of the state set's two 32-bit words.
constexpr unsigned showingState = 25;
constexpr unsigned visibleState = 30;
// AT-SPI relation number: the object is the label of the targets.
constexpr dbus_uint32_t labelForRelation = 1;

// AT-SPI's role numbers, in order; a role's name is its entry in lower case
// with blanks for underscores.
constexpr std::array roleIdentifiers = {
    "INVALID", "ACCELERATOR_LABEL", "ALERT", "ANIMATION", "ARROW", "CALENDAR", "CANVAS", "CHECK_BOX",
    "CHECK_MENU_ITEM", "COLOR_CHOOSER", "COLUMN_HEADER", "COMBO_BOX", "DATE_EDITOR", "DESKTOP_ICON",
    "DESKTOP_FRAME", "DIAL", "DIALOG", "DIRECTORY_PANE", "DRAWING_AREA", "FILE_CHOOSER", "FILLER",
    "FOCUS_TRAVERSABLE", "FONT_CHOOSER", "FRAME", "GLASS_PANE", "HTML_CONTAINER", "ICON", "IMAGE",
    "INTERNAL_FRAME", "LABEL", "LAYERED_PANE", "LIST", "LIST_ITEM", "MENU", "MENU_BAR", "MENU_ITEM",
    "OPTION_PANE", "PAGE_TAB", "PAGE_TAB_LIST", "PANEL", "PASSWORD_TEXT", "POPUP_MENU", "PROGRESS_BAR",
    "PUSH_BUTTON", "RADIO_BUTTON", "RADIO_MENU_ITEM", "ROOT_PANE", "ROW_HEADER", "SCROLL_BAR", "SCROLL_PANE",
    "SEPARATOR", "SLIDER", "SPIN_BUTTON", "SPLIT_PANE", "STATUS_BAR", "TABLE", "TABLE_CELL",
    "TABLE_COLUMN_HEADER", "TABLE_ROW_HEADER", "TEAROFF_MENU_ITEM", "TERMINAL", "TEXT", "TOGGLE_BUTTON",
    "TOOL_BAR", "TOOL_TIP", "TREE", "TREE_TABLE", "UNKNOWN", "VIEWPORT", "WINDOW", "EXTENDED", "HEADER",
    "FOOTER", "PARAGRAPH", "RULER", "APPLICATION", "AUTOCOMPLETE", "EDITBAR", "EMBEDDED", "ENTRY", "CHART",
    "CAPTION", "DOCUMENT_FRAME", "HEADING", "PAGE", "SECTION", "REDUNDANT_OBJECT", "FORM", "LINK",
    "INPUT_METHOD_WINDOW", "TABLE_ROW", "TREE_ITEM", "DOCUMENT_SPREADSHEET", "DOCUMENT_PRESENTATION",
    "DOCUMENT_TEXT", "DOCUMENT_WEB", "DOCUMENT_EMAIL", "COMMENT", "LIST_BOX", "GROUPING", "IMAGE_MAP",
    "NOTIFICATION", "INFO_BAR", "LEVEL_BAR", "TITLE_BAR", "BLOCK_QUOTE", "AUDIO", "VIDEO", "DEFINITION",
    "ARTICLE", "LANDMARK", "LOG", "MARQUEE", "MATH", "RATING", "TIMER", "STATIC", "MATH_FRACTION", "MATH_ROOT",
    "SUBSCRIPT", "SUPERSCRIPT", "DESCRIPTION_LIST", "DESCRIPTION_TERM", "DESCRIPTION_VALUE", "FOOTNOTE",
    "CONTENT_DELETION", "CONTENT_INSERTION", "MARK", "SUGGESTION", "PUSH_BUTTON_MENU",
};

std::optional<std::string> roleNameFor(dbus_uint32_t role) {
    if (role == 0 || role >= roleIdentifiers.size()) {
        return std::nullopt;
    }
    std::string name = roleIdentifiers[role];
    for (auto& c : name) {
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

using Reference = std::pair<std::string, std::string>;

std::optional<Reference> readReference(DBusMessageIter* iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRUCT) {
        return std::nullopt;
    }
    DBusMessageIter fields;
    dbus_message_iter_recurse(iter, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) {
        return std::nullopt;
    }
    const char* name = nullptr;
    dbus_message_iter_get_basic(&fields, &name);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) {
        return std::nullopt;
    }
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    if (!name || !path || !*name || std::strcmp(path, nullPath) == 0) {
        return std::nullopt;
    }
    return Reference{name, path};
}

// One AT-SPI object, named by its application's bus name and its path. Every
// read runs on the bus thread.
class AtspiNode : public AccessibleNode {
public:
    AtspiNode(std::shared_ptr<AtspiBus> bus, std::string busName, std::string path)
        : bus_(std::move(bus)), busName_(std::move(busName)), path_(std::move(path)) {}

    // A node lives for one lookup and the reading of its element: what the
    // walk asks of it several times is asked of the application once.
    std::optional<std::string> roleName() override { return cached(role_, [this] { return readRoleName(); }); }
    std::optional<std::string> name() override { return cached(name_, [this] { return stringProperty(accessibleInterface, "Name"); }); }
    std::optional<Rect> extents() override { return cached(extents_, [this] { return readExtents(); }); }
    std::optional<bool> visible() override { return cached(visible_, [this] { return readVisible(); }); }

    std::optional<std::string> readRoleName() {
        return onBus<std::optional<std::string>>([this]() -> std::optional<std::string> {
            auto reply = bus_->call(busName_, path_, accessibleInterface, "GetRole");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return std::nullopt;
            }
            auto role = readBasic<dbus_uint32_t>(&iter, DBUS_TYPE_UINT32);
            if (!role || *role == 0) {
                return std::nullopt;
            }
            if (auto known = roleNameFor(*role)) {
                return known;
            }
            // A role newer than our table: the object names it itself.
            auto nameReply = bus_->call(busName_, path_, accessibleInterface, "GetRoleName");
            DBusMessageIter nameIter;
            if (!nameReply || !dbus_message_iter_init(nameReply.get(), &nameIter)) {
                return std::nullopt;
            }
            auto name = readString(&nameIter);
            if (!name || name->empty()) {
                return std::nullopt;
            }
            return name;
        });
    }

    std::optional<std::string> description() override { return stringProperty(accessibleInterface, "Description"); }

    std::optional<std::string> text(std::size_t maxCharacters) override {
        return onBus<std::optional<std::string>>([this, maxCharacters]() -> std::optional<std::string> {
            if (!implements(textInterface)) {
                return std::nullopt;
            }
            auto countReply = bus_->getProperty(busName_, path_, textInterface, "CharacterCount");
            DBusMessageIter iter;
            if (!countReply || !dbus_message_iter_init(countReply.get(), &iter)) {
                return std::nullopt;
            }
            auto count = readBasic<dbus_int32_t>(&iter, DBUS_TYPE_INT32);
            if (!count || *count < 0) {
                return std::nullopt;
            }
            dbus_int32_t start = 0;
            dbus_int32_t end = static_cast<dbus_int32_t>(std::min<std::size_t>(static_cast<std::size_t>(*count), maxCharacters));
            auto reply = bus_->call(busName_, path_, textInterface, "GetText", [&](DBusMessageIter* args) {
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &start);
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &end);
            });
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return std::nullopt;
            }
            return readString(&iter);
        });
    }

    std::optional<double> currentValue() override {
        return onBus<std::optional<double>>([this]() -> std::optional<double> {
            if (!implements(valueInterface)) {
                return std::nullopt;
            }
            auto reply = bus_->getProperty(busName_, path_, valueInterface, "CurrentValue");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return std::nullopt;
            }
            return readBasic<double>(&iter, DBUS_TYPE_DOUBLE);
        });
    }

    std::optional<int> childCount() override {
        return onBus<std::optional<int>>([this]() -> std::optional<int> {
            auto reply = bus_->getProperty(busName_, path_, accessibleInterface, "ChildCount");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return std::nullopt;
            }
            auto count = readBasic<dbus_int32_t>(&iter, DBUS_TYPE_INT32);
            if (!count) {
                return std::nullopt;
            }
            return static_cast<int>(*count);
        });
    }

    std::shared_ptr<AccessibleNode> childAt(int index) override {
        return onBus<std::shared_ptr<AccessibleNode>>([this, index]() -> std::shared_ptr<AccessibleNode> {
            dbus_int32_t position = index;
            auto reply = bus_->call(busName_, path_, accessibleInterface, "GetChildAtIndex", [&](DBusMessageIter* args) {
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &position);
            });
            return nodeFromReply(reply);
        });
    }

    std::vector<std::shared_ptr<AccessibleNode>> children(int limit) override {
        auto all = onBus<std::optional<std::vector<std::shared_ptr<AccessibleNode>>>>(
            [this, limit]() -> std::optional<std::vector<std::shared_ptr<AccessibleNode>>> {
                auto reply = bus_->call(busName_, path_, accessibleInterface, "GetChildren");
                DBusMessageIter iter;
                if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
                    dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
                    return std::nullopt;
                }
                std::vector<std::shared_ptr<AccessibleNode>> result;
                DBusMessageIter items;
                dbus_message_iter_recurse(&iter, &items);
                while (static_cast<int>(result.size()) < limit &&
                       dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
                    if (auto reference = readReference(&items)) {
                        result.push_back(std::make_shared<AtspiNode>(bus_, reference->first, reference->second));
                    }
                    dbus_message_iter_next(&items);
                }
                return result;
            });
        if (all) {
            return std::move(*all);
        }
        // Not every application answers for all children at once.
        return AccessibleNode::children(limit);
    }

    std::shared_ptr<AccessibleNode> parent() override {
        return onBus<std::shared_ptr<AccessibleNode>>([this]() -> std::shared_ptr<AccessibleNode> {
            auto reply = bus_->getProperty(busName_, path_, accessibleInterface, "Parent");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return nullptr;
            }
            if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
                DBusMessageIter inner;
                dbus_message_iter_recurse(&iter, &inner);
                auto reference = readReference(&inner);
                return reference ? std::make_shared<AtspiNode>(bus_, reference->first, reference->second) : nullptr;
            }
            return nodeFromReply(reply);
        });
    }

    std::optional<pid_t> processId() override {
        return onBus<std::optional<pid_t>>([this] { return bus_->pidOf(busName_); });
    }

    BusMessage extentsCall() const {
        return AtspiBus::newCall(busName_, path_, componentInterface, "GetExtents", [](DBusMessageIter* args) {
            dbus_uint32_t coordinates = screenCoordinates;
            dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &coordinates);
        });
    }

    BusMessage stateCall() const { return AtspiBus::newCall(busName_, path_, accessibleInterface, "GetState"); }

    void readAhead(const std::vector<std::shared_ptr<AccessibleNode>>& nodes) override {
        bus_->run<bool>([&] {
            std::vector<AtspiNode*> asked;
            std::vector<BusMessage> calls;
            for (const auto& node : nodes) {
                auto* atspi = dynamic_cast<AtspiNode*>(node.get());
                if (!atspi || (atspi->extents_ && atspi->visible_)) {
                    continue;
                }
                asked.push_back(atspi);
                calls.push_back(atspi->extentsCall());
                calls.push_back(atspi->stateCall());
            }
            if (calls.empty()) {
                return true;
            }
            auto replies = bus_->callAll(calls);
            for (std::size_t i = 0; i < asked.size(); ++i) {
                if (!asked[i]->extents_) {
                    asked[i]->extents_ = extentsFrom(replies[2 * i]);
                }
                if (!asked[i]->visible_) {
                    asked[i]->visible_ = visibleFrom(replies[2 * i + 1]);
                }
            }
            return true;
        });
    }

    std::optional<Rect> readExtents() {
        return onBus<std::optional<Rect>>([this] { return extentsFrom(bus_->callOne(extentsCall())); });
    }

    static std::optional<Rect> extentsFrom(const BusMessage& reply) {
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
            dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) {
            return std::nullopt;
        }
        DBusMessageIter fields;
        dbus_message_iter_recurse(&iter, &fields);
        std::array<dbus_int32_t, 4> values{};
        for (auto& value : values) {
            auto read = readBasic<dbus_int32_t>(&fields, DBUS_TYPE_INT32);
            if (!read) {
                return std::nullopt;
            }
            value = *read;
            dbus_message_iter_next(&fields);
        }
        return Rect{static_cast<double>(values[0]), static_cast<double>(values[1]), static_cast<double>(values[2]),
                    static_cast<double>(values[3])};
    }

    std::optional<bool> readVisible() {
        return onBus<std::optional<bool>>([this] { return visibleFrom(bus_->callOne(stateCall())); });
    }

    static std::optional<bool> visibleFrom(const BusMessage& reply) {
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
            dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
            return std::nullopt;
        }
        DBusMessageIter words;
        dbus_message_iter_recurse(&iter, &words);
        auto low = readBasic<dbus_uint32_t>(&words, DBUS_TYPE_UINT32);
        if (!low) {
            return std::nullopt;
        }
        // GTK 4 marks only its windows showing, its widgets visible.
        return ((*low >> showingState) & 1U) != 0 || ((*low >> visibleState) & 1U) != 0;
    }

    std::shared_ptr<AccessibleNode> accessibleAtPoint(Point rootPixel) override {
        return onBus<std::shared_ptr<AccessibleNode>>([this, rootPixel]() -> std::shared_ptr<AccessibleNode> {
            dbus_int32_t x = static_cast<dbus_int32_t>(rootPixel.x);
            dbus_int32_t y = static_cast<dbus_int32_t>(rootPixel.y);
            dbus_uint32_t coordinates = screenCoordinates;
            auto reply = bus_->call(busName_, path_, componentInterface, "GetAccessibleAtPoint", [&](DBusMessageIter* args) {
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &x);
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &y);
                dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &coordinates);
            });
            auto node = nodeFromReply(reply);
            // Some toolkits answer the object itself; that is the bottom.
            if (node && static_cast<AtspiNode*>(node.get())->path_ == path_ &&
                static_cast<AtspiNode*>(node.get())->busName_ == busName_) {
                return nullptr;
            }
            return node;
        });
    }

    std::shared_ptr<AccessibleNode> labelledControl() override {
        return onBus<std::shared_ptr<AccessibleNode>>([this]() -> std::shared_ptr<AccessibleNode> {
            auto reply = bus_->call(busName_, path_, accessibleInterface, "GetRelationSet");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
                dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
                return nullptr;
            }
            // a(ua(so)): each relation's type and its targets.
            DBusMessageIter relations;
            dbus_message_iter_recurse(&iter, &relations);
            for (; dbus_message_iter_get_arg_type(&relations) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&relations)) {
                DBusMessageIter relation;
                dbus_message_iter_recurse(&relations, &relation);
                auto type = readBasic<dbus_uint32_t>(&relation, DBUS_TYPE_UINT32);
                if (type != labelForRelation || !dbus_message_iter_next(&relation) ||
                    dbus_message_iter_get_arg_type(&relation) != DBUS_TYPE_ARRAY) {
                    continue;
                }
                DBusMessageIter targets;
                dbus_message_iter_recurse(&relation, &targets);
                if (auto reference = readReference(&targets)) {
                    return std::make_shared<AtspiNode>(bus_, reference->first, reference->second);
                }
            }
            return nullptr;
        });
    }

    std::shared_ptr<AccessibleNode> selectedChild() override {
        return onBus<std::shared_ptr<AccessibleNode>>([this]() -> std::shared_ptr<AccessibleNode> {
            if (!implements(selectionInterface)) {
                return nullptr;
            }
            dbus_int32_t first = 0;
            auto reply = bus_->call(busName_, path_, selectionInterface, "GetSelectedChild", [&](DBusMessageIter* args) {
                dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &first);
            });
            return nodeFromReply(reply);
        });
    }

private:
    template <typename R>
    R onBus(const std::function<R()>& work) {
        return bus_->run<R>(work);
    }

    // A failed read is kept too: an application that did not answer is
    // not asked again within the lookup.
    template <typename T, typename Read>
    T cached(std::optional<T>& slot, Read read) {
        if (!slot) {
            slot = read();
        }
        return *slot;
    }

    std::optional<std::string> stringProperty(const char* interface, const char* property) {
        return onBus<std::optional<std::string>>([this, interface, property]() -> std::optional<std::string> {
            auto reply = bus_->getProperty(busName_, path_, interface, property);
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
                return std::nullopt;
            }
            return readString(&iter);
        });
    }

    // Bus thread only.
    bool implements(const char* interface) {
        if (!interfaces_) {
            auto reply = bus_->call(busName_, path_, accessibleInterface, "GetInterfaces");
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
                dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
                return false;
            }
            std::vector<std::string> names;
            DBusMessageIter items;
            dbus_message_iter_recurse(&iter, &items);
            while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
                const char* name = nullptr;
                dbus_message_iter_get_basic(&items, &name);
                names.emplace_back(name ? name : "");
                dbus_message_iter_next(&items);
            }
            interfaces_ = std::move(names);
        }
        for (const auto& name : *interfaces_) {
            if (name == interface) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<AccessibleNode> nodeFromReply(const BusMessage& reply) {
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter)) {
            return nullptr;
        }
        auto reference = readReference(&iter);
        if (!reference) {
            return nullptr;
        }
        return std::make_shared<AtspiNode>(bus_, reference->first, reference->second);
    }

    std::shared_ptr<AtspiBus> bus_;
    std::string busName_;
    std::string path_;
    std::optional<std::vector<std::string>> interfaces_;
    std::optional<std::optional<std::string>> role_;
    std::optional<std::optional<std::string>> name_;
    std::optional<std::optional<Rect>> extents_;
    std::optional<std::optional<bool>> visible_;
};

} // namespace

std::shared_ptr<AccessibleNode> atspiDesktop(std::shared_ptr<AtspiBus> bus) {
    return std::make_shared<AtspiNode>(std::move(bus), registryName, rootPath);
}

} // namespace platform
