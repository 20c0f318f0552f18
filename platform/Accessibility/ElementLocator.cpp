#include "platform/Accessibility/ElementLocator.h"

#include "platform/Accessibility/NodeElement.h"

#include <cmath>
#include <deque>
#include <limits>

namespace platform {
namespace {

// Window managers and toolkits round a window's edges differently.
constexpr double edgeTolerance = 2;

bool near(double a, double b) { return std::abs(a - b) <= edgeTolerance; }

bool sameSize(const Rect& a, const Rect& b) { return near(a.width, b.width) && near(a.height, b.height); }

bool samePlace(const Rect& a, const Rect& b) { return sameSize(a, b) && near(a.x, b.x) && near(a.y, b.y); }

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() - edgeTolerance && inner.maxX() <= outer.maxX() + edgeTolerance &&
           inner.minY() >= outer.minY() - edgeTolerance && inner.maxY() <= outer.maxY() + edgeTolerance;
}

Point minus(Point p, Point origin) { return {p.x - origin.x, p.y - origin.y}; }

// GTK 4 draws its window inside margins of its X window (room for a shadow
// or the resize edges) and counts positions from the window's content: a
// top-level at the corner of the screen that is the window less equal
// margins on each side. The content's corner in root pixels, or nothing.
std::optional<Point> contentCorner(const Rect& topLevel, const Rect& window) {
    constexpr double maxMargin = 64;
    double marginX = (window.width - topLevel.width) / 2;
    double marginY = (window.height - topLevel.height) / 2;
    if (!near(topLevel.x, 0) || !near(topLevel.y, 0) || marginX < -edgeTolerance || marginY < -edgeTolerance ||
        marginX > maxMargin || marginY > maxMargin) {
        return std::nullopt;
    }
    return Point{window.x + std::max(marginX, 0.0) - topLevel.x, window.y + std::max(marginY, 0.0) - topLevel.y};
}

// The extents of a node that is not known to be hidden; nothing otherwise.
std::optional<Rect> shownExtents(AccessibleNode& node) {
    if (node.visible() == false) {
        return std::nullopt;
    }
    auto extents = node.extents();
    if (!extents || extents->isEmpty()) {
        return std::nullopt;
    }
    return extents;
}

bool holds(AccessibleNode& node, Point point) {
    auto extents = shownExtents(node);
    return extents && extents->contains(point);
}

} // namespace

ElementLocator::ElementLocator(DesktopSource desktop, std::shared_ptr<WindowFinder> windows,
                               std::chrono::milliseconds budget)
    : desktop_(std::move(desktop)), windows_(std::move(windows)), budget_(budget) {}

bool ElementLocator::expired() const { return std::chrono::steady_clock::now() >= deadline_; }

std::shared_ptr<AXElement> ElementLocator::elementAt(Point rootPixel) {
    deadline_ = std::chrono::steady_clock::now() + budget_;
    auto window = windows_ ? windows_->windowAt(rootPixel) : std::nullopt;
    if (!window) {
        return nullptr;
    }
    auto fallback = [&]() -> std::shared_ptr<AXElement> {
        if (window->desktop) {
            return std::make_shared<DesktopElement>();
        }
        return std::make_shared<WindowElement>(window->name);
    };
    if (!window->pid) {
        return fallback();
    }
    auto desktop = desktop_ ? desktop_() : nullptr;
    if (!desktop) {
        return fallback();
    }
    auto application = applicationFor(*desktop, *window->pid);
    if (!application) {
        return fallback();
    }
    auto start = topLevelFor(*application, *window, rootPixel);
    if (!start) {
        return fallback();
    }
    Point point = minus(rootPixel, start->origin);
    auto deepest = labelledControl(enclosingControl(walkDown(std::move(start->node), point), point), point);
    // An application that stopped answering during the lookup: its window
    // names the step, not an element whose every read fails.
    if (!deepest->roleName()) {
        return fallback();
    }
    return std::make_shared<NodeElement>(std::move(deepest));
}

std::shared_ptr<AccessibleNode> ElementLocator::applicationFor(AccessibleNode& desktop, pid_t pid) {
    for (auto& application : desktop.children(maxApplications)) {
        if (expired()) {
            break;
        }
        if (application->processId() == pid) {
            return application;
        }
    }
    return nullptr;
}

std::optional<ElementLocator::Placed> ElementLocator::topLevelFor(AccessibleNode& application,
                                                                  const WindowUnderPoint& window, Point rootPixel) {
    std::vector<Rect> windowRects;
    for (const auto& rect : {window.frame, window.outerFrame}) {
        if (rect && !rect->isEmpty()) {
            windowRects.push_back(*rect);
        }
    }
    // Ranked: the top-level in the window's place, then one of the window's
    // size (less GTK 4's margins) at the corner of the screen, whose
    // application counts positions from its window, then any that holds the
    // point, the one titled like the window first.
    std::optional<Placed> best;
    int bestRank = std::numeric_limits<int>::max();
    auto consider = [&](std::shared_ptr<AccessibleNode>& node, int rank, Point origin) {
        if (rank < bestRank) {
            best = Placed{node, origin};
            bestRank = rank;
        }
    };
    auto topLevels = application.children(maxTopLevels);
    application.readAhead(topLevels);
    for (auto& topLevel : topLevels) {
        if (expired()) {
            break;
        }
        auto extents = shownExtents(*topLevel);
        if (!extents) {
            continue;
        }
        for (const auto& rect : windowRects) {
            if (samePlace(*extents, rect) && extents->contains(rootPixel)) {
                consider(topLevel, 0, {});
            } else if (auto origin = contentCorner(*extents, rect)) {
                if (extents->contains(minus(rootPixel, *origin))) {
                    consider(topLevel, 1, *origin);
                }
            }
        }
        if (extents->contains(rootPixel)) {
            bool titled = !window.name.empty() && topLevel->name() == window.name;
            consider(topLevel, titled ? 2 : 3, {});
        }
    }
    if (bestRank <= 1) {
        return best;
    }
    if (window.frame) {
        if (auto popup = popupAt(application, *window.frame, rootPixel)) {
            return popup;
        }
    }
    return best;
}

std::optional<ElementLocator::Placed> ElementLocator::popupAt(AccessibleNode& application, const Rect& window,
                                                              Point rootPixel) {
    // Breadth first through the visible tree: pop-ups hang below the menu,
    // button or combo box that opened them.
    struct Entry {
        std::shared_ptr<AccessibleNode> node;
        int depth;
    };
    std::deque<Entry> queue;
    auto enqueueChildren = [&](AccessibleNode& node, int depth) {
        auto children = node.children(maxChildrenSearched);
        node.readAhead(children);
        for (auto& child : children) {
            queue.push_back({std::move(child), depth});
        }
    };
    enqueueChildren(application, 0);
    // A node of the pop-up's size elsewhere may be the pop-up counted from
    // its own window's corner (a GTK 4 popover), or a control of the same
    // size by chance: taken only when nothing better turns up.
    std::optional<Placed> sizedLikeIt;
    // The search leaves half the budget to the walk below what it finds (or
    // below the window), so a lookup that runs out of time still names the
    // deepest element it reached rather than the window.
    auto searchEnds = deadline_ - budget_ / 2;
    for (int visited = 0; !queue.empty() && visited < maxPopupNodes && std::chrono::steady_clock::now() < searchEnds;
         ++visited) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        if (entry.node->visible() == false) {
            continue;
        }
        auto extents = entry.node->extents();
        if (extents && !extents->isEmpty() && entry.depth > 0) {
            if (samePlace(*extents, window) && extents->contains(rootPixel)) {
                return Placed{entry.node, {}};
            }
            if (!sizedLikeIt && sameSize(*extents, window)) {
                Point origin{window.x - extents->x, window.y - extents->y};
                if (extents->contains(minus(rootPixel, origin))) {
                    sizedLikeIt = Placed{entry.node, origin};
                    // At the corner of its own window: no chance likeness.
                    if (near(extents->x, 0) && near(extents->y, 0)) {
                        return sizedLikeIt;
                    }
                }
            }
            // Items of a pop-up that has no element of its own (GTK 3 menus).
            if (inside(*extents, window) && extents->contains(rootPixel)) {
                auto role = entry.node->roleName();
                if (role && AtspiRoles::isPopupContent(*role)) {
                    return Placed{entry.node, {}};
                }
            }
        }
        if (entry.depth < maxDepth) {
            enqueueChildren(*entry.node, entry.depth + 1);
        }
    }
    return sizedLikeIt;
}

std::shared_ptr<AccessibleNode> ElementLocator::walkDown(std::shared_ptr<AccessibleNode> node, Point point) {
    // An application that answered nothing where a child was found by its
    // extents is not asked again during this walk.
    bool askApplication = true;
    for (int depth = 0; depth < maxDepth && !expired(); ++depth) {
        // The application's own answer, when it is shown there; some answer
        // a hidden page or option, some answer nothing until the children
        // have been fetched once.
        auto next = askApplication ? node->accessibleAtPoint(point) : nullptr;
        bool answered = next != nullptr;
        if (!next || !holds(*next, point) || inClosedPopup(*next)) {
            next = childByExtents(*node, point);
            if (next && !answered) {
                askApplication = false;
            }
        }
        if (!next) {
            break;
        }
        node = std::move(next);
    }
    return node;
}

bool ElementLocator::inClosedPopup(AccessibleNode& node) {
    // Chromium marks the selected option of a closed list shown, inside its
    // hidden pop-up.
    auto role = node.roleName();
    if (!role || !AtspiRoles::isPopupContent(*role)) {
        return false;
    }
    auto parent = node.parent();
    return parent && parent->visible() == false;
}

std::shared_ptr<AccessibleNode> ElementLocator::childByExtents(AccessibleNode& node, Point point) {
    std::shared_ptr<AccessibleNode> best;
    double bestArea = std::numeric_limits<double>::max();
    // Extents first: whether a child is hidden is asked only of those that
    // could be taken.
    auto consider = [&](std::shared_ptr<AccessibleNode>& candidate) {
        auto extents = candidate->extents();
        if (!extents || extents->isEmpty() || !extents->contains(point)) {
            return false;
        }
        if (candidate->visible() == false) {
            return true;
        }
        // Of overlapping children, the smallest is the one drawn over the others.
        double area = extents->width * extents->height;
        if (area < bestArea) {
            best = candidate;
            bestArea = area;
        }
        return true;
    };
    std::vector<std::shared_ptr<AccessibleNode>> elsewhere;
    auto children = node.children(maxChildrenSearched);
    node.readAhead(children);
    for (auto& child : children) {
        if (expired()) {
            break;
        }
        if (!consider(child)) {
            elsewhere.push_back(std::move(child));
        }
    }
    if (best) {
        return best;
    }
    // Content drawn outside its parent: a notebook page hangs below its tab,
    // a menu's items below the menu's title.
    constexpr std::size_t maxElsewhere = 16;
    for (std::size_t i = 0; i < elsewhere.size() && i < maxElsewhere && !expired(); ++i) {
        if (elsewhere[i]->visible() == false) {
            continue;
        }
        auto grandChildren = elsewhere[i]->children(maxChildrenSearched);
        elsewhere[i]->readAhead(grandChildren);
        for (auto& grandChild : grandChildren) {
            consider(grandChild);
        }
    }
    return best;
}

std::shared_ptr<AccessibleNode> ElementLocator::labelledControl(const std::shared_ptr<AccessibleNode>& deepest,
                                                                Point point) {
    auto role = deepest->roleName();
    if (!role || !AtspiRoles::isControlPart(*role)) {
        return deepest;
    }
    // A label, or the text inside one, that says which control it labels.
    constexpr int maxLevels = 2;
    auto node = deepest;
    for (int level = 0; level <= maxLevels && node && !expired(); ++level) {
        auto nodeRole = level == 0 ? role : node->roleName();
        if (!nodeRole || !AtspiRoles::isControlPart(*nodeRole)) {
            break;
        }
        if (auto control = node->labelledControl()) {
            auto controlRole = control->roleName();
            if (controlRole && AtspiRoles::isLabelable(*controlRole)) {
                return control;
            }
        }
        node = node->parent();
    }
    // Browsers leave a label that only names its control out of the tree:
    // its text is part of the row that holds the control. A row of one named
    // control, clicked beside it, names that control.
    auto children = deepest->children(2);
    if (children.size() != 1 || expired()) {
        return deepest;
    }
    auto& control = children.front();
    auto controlRole = control->roleName();
    auto extents = control->extents();
    if (!controlRole || !AtspiRoles::isLabelable(*controlRole) || !extents || extents->isEmpty() ||
        point.y < extents->minY() - edgeTolerance * 4 || point.y >= extents->maxY() + edgeTolerance * 4) {
        return deepest;
    }
    auto name = control->name();
    return name && !name->empty() ? control : deepest;
}

std::shared_ptr<AccessibleNode> ElementLocator::enclosingControl(const std::shared_ptr<AccessibleNode>& deepest,
                                                                 Point point) {
    auto role = deepest->roleName();
    if (!role || !AtspiRoles::isControlPart(*role)) {
        return deepest;
    }
    // The text or icon of a control, a few levels down at most. Asked of
    // the application: its answers at a point may skip levels of the path.
    constexpr int maxLevels = 3;
    auto ancestor = deepest;
    for (int level = 1; level <= maxLevels && !expired(); ++level) {
        ancestor = ancestor->parent();
        auto ancestorRole = ancestor ? ancestor->roleName() : std::nullopt;
        if (!ancestorRole) {
            break;
        }
        if (AtspiRoles::isControl(*ancestorRole)) {
            return holds(*ancestor, point) ? ancestor : deepest;
        }
        if (!AtspiRoles::isControlPart(*ancestorRole)) {
            break;
        }
    }
    return deepest;
}

} // namespace platform
