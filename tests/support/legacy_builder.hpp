#pragma once
// Builds legacy QBD documents in a test by naming what it sets:
//
//   Legacy65 doc;
//   doc.objectCount(4);
//   doc.object(3).kind(8).height(0);
//   doc.WriteTo(dir / "layout.qbd");
//
// Everything not named stays zero bytes, as in a record never assigned.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "formats/record.hpp"
#include "formats/records_legacy.hpp"

namespace qbd::test {

template <class Document>
class LegacyDocument {
 public:
  using Object = typename decltype(Document::Objects)::value_type;

  // Chainable setters for one legacy badge object.
  class ObjectBuilder {
   public:
    explicit ObjectBuilder(Object& object) : o_(object) {}
    ObjectBuilder& kind(std::int16_t v) { o_.Kind = v; return *this; }
    ObjectBuilder& text(std::string_view v) { o_.Text.Assign(v); return *this; }
    ObjectBuilder& text2(std::string_view v) { o_.Text2.Assign(v); return *this; }
    ObjectBuilder& pictureFile(int h, std::string_view v) { o_.PictureFiles.at(h).Assign(v); return *this; }
    // Blanks every picture name, as layouts of the legacy product store unused
    // names; a name never assigned stays zero bytes, which names no file.
    ObjectBuilder& blankPictureFiles() {
      for (auto& name : o_.PictureFiles) name.Assign("");
      return *this;
    }
    ObjectBuilder& fontSize(std::int16_t v) { o_.FontSize = v; return *this; }
    ObjectBuilder& left(std::int16_t v) { o_.Left = v; return *this; }
    ObjectBuilder& top(std::int16_t v) { o_.Top = v; return *this; }
    ObjectBuilder& width(std::int16_t v) { o_.Width = v; return *this; }
    ObjectBuilder& height(std::int16_t v) { o_.Height = v; return *this; }
    ObjectBuilder& value11(std::int16_t v) { o_.Value11 = v; return *this; }
    ObjectBuilder& value19(std::int16_t v) { o_.Value19 = v; return *this; }
    ObjectBuilder& color1(std::int32_t v) { o_.Color1 = v; return *this; }
    Object& raw() { return o_; }

   private:
    Object& o_;
  };

  LegacyDocument() : doc_(std::make_unique<Document>()) {}

  Document& raw() { return *doc_; }
  const Document& raw() const { return *doc_; }

  LegacyDocument& layoutName(std::string_view v) { doc_->LayoutName.Assign(v); return *this; }
  LegacyDocument& objectCount(std::int16_t v) { doc_->ObjectCount = v; return *this; }
  ObjectBuilder object(int i) { return ObjectBuilder(doc_->Objects.at(static_cast<std::size_t>(i))); }

  // Sets the texts of data field k; `color` is ignored by 2002 documents, which
  // keep no colour.
  LegacyDocument& dataField(int k, std::string_view name, std::string_view textC = "",
                            std::string_view textD = "", std::string_view color = "") {
    auto& field = doc_->DataFields.at(static_cast<std::size_t>(k));
    field.Name.Assign(name);
    field.TextC.Assign(textC);
    field.TextD.Assign(textD);
    if constexpr (requires { field.Color; }) field.Color.Assign(color);
    return *this;
  }

  Bytes bytes() const { return Serialize(*doc_); }
  // Writes the document (creating folders as needed) and returns the path.
  std::filesystem::path WriteTo(const std::filesystem::path& path) const;

 private:
  std::unique_ptr<Document> doc_;
};

using Legacy2002 = LegacyDocument<BadgeFile2002>;
using Legacy62 = LegacyDocument<BadgeFile62>;
using Legacy65 = LegacyDocument<BadgeFile65>;

extern template class LegacyDocument<BadgeFile2002>;
extern template class LegacyDocument<BadgeFile62>;
extern template class LegacyDocument<BadgeFile65>;

}  // namespace qbd::test
