#pragma once
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_back_office/menu_routes.h"

class FakeBackOffice;

// The server's stock photo library: folders, photos and the catalogue version.
struct FakePhotoLibrary {
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  nlohmann::ordered_json photos = nlohmann::ordered_json::array();
  std::string version = "1";
  int pageSize = 20;
};

// A few folders and photos, each photo drawn in every size.
std::shared_ptr<FakePhotoLibrary> demoPhotoLibrary();

// "photos" (paged: {"since", "page"}; "unchanged" when "since" is the current version) and every
// photo's files under "/assets/uploaded_image/menu/" (thumbs/, grid/, mini/ and full size), as
// PNG drawn when the routes are made.
std::shared_ptr<FakePhotoLibrary> installPhotoLibraryRoutes(FakeBackOffice& server,
                                                             std::shared_ptr<FakePhotoLibrary> library = demoPhotoLibrary());

// The server's add-on templates.
struct FakeAddonTemplates {
  nlohmann::ordered_json templates = nlohmann::ordered_json::array();
  qint64 nextId = 1;
};

// "addon_templates" (list), "addon_templates/save" (by name: a template of the same name is
// updated) and "addon_templates/delete" (by id; 404 when unknown).
std::shared_ptr<FakeAddonTemplates> installAddonTemplateRoutes(FakeBackOffice& server);

// "menu_add_update": a body without a name is refused with 400; a new product (no
// "id") gets the next server id; the product is listed in its category of `menu` when given.
void installProductSaveRoute(FakeBackOffice& server, std::shared_ptr<FakeMenu> menu = nullptr, qint64 lastId = 100);
