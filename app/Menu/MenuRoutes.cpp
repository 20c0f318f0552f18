/*
 * Gives each route the key text that MenuRoutes' equality and hash rest on.
 */
#include "Menu/MenuRoutes.h"

std::string MenuRoutes::id() const {
    struct Key {
        std::string operator()(const Home&) const { return "home"; }
        // A recording's key is its capture type's identifier, so two recordings match only when
        // those identifiers do.
        std::string operator()(const Recording& recording) const { return recording.captureType.id(); }
        std::string operator()(const Screenshot&) const { return "screenshot"; }
        std::string operator()(const Auth&) const { return "auth"; }
        // The settings route's key is "sessions", not "settings".
        std::string operator()(const Settings&) const { return "sessions"; }
        std::string operator()(const UploadingScreenshot&) const { return "uploadingScreenshot"; }
    };
    return std::visit(Key{}, value_);
}
