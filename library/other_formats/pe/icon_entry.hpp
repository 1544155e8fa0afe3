#pragma once
// One icon of an icon group, joined with the bytes of its icon image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object.hpp"

namespace morv::pe {

class IconEntry : public Object {
 public:
  // The on-disk GRPICONDIRENTRY: 14 bytes, little-endian.
  static constexpr size_t RECORD_SIZE = 14;
  using record_t = std::array<uint8_t, RECORD_SIZE>;

  IconEntry() = default;
  // The fields of a GRPICONDIRENTRY as read; dwBytesInRes is not kept, nID becomes the id.
  explicit IconEntry(const record_t& record);
  IconEntry(const IconEntry&) = default;
  IconEntry(IconEntry&&) = default;
  IconEntry& operator=(const IconEntry&) = default;
  IconEntry& operator=(IconEntry&&) = default;
  ~IconEntry() override;

  void accept(Visitor& visitor) const override;

  uint8_t width() const { return width_; }
  uint8_t height() const { return height_; }
  uint8_t color_count() const { return color_count_; }
  uint8_t reserved() const { return reserved_; }
  uint16_t planes() const { return planes_; }
  uint16_t bit_count() const { return bit_count_; }
  // The resource id of the icon image.
  uint32_t id() const { return id_; }
  uint32_t language() const { return language_; }
  void set_language(uint32_t language) { language_ = language; }
  uint32_t sublanguage() const { return sublanguage_; }
  void set_sublanguage(uint32_t sublanguage) { sublanguage_ = sublanguage; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  void set_pixels(std::vector<uint8_t> pixels) { pixels_ = std::move(pixels); }

 private:
  uint8_t width_ = 0;
  uint8_t height_ = 0;
  uint8_t color_count_ = 0;
  uint8_t reserved_ = 0;
  uint16_t planes_ = 0;
  uint16_t bit_count_ = 0;
  uint32_t id_ = 0;
  uint32_t language_ = 0;
  uint32_t sublanguage_ = 0;
  std::vector<uint8_t> pixels_;
};

// What the icons query returns: it owns its icons, so it outlives the tree.
class IconEntryIterator {
 public:
  explicit IconEntryIterator(std::vector<IconEntry> icons = {}) : icons_(std::move(icons)) {}

  // The current icon; only valid while !at_end().
  const IconEntry& operator*() const { return icons_[index_]; }
  const IconEntry* operator->() const { return &icons_[index_]; }
  IconEntryIterator& operator++() {
    if (index_ < icons_.size()) {
      ++index_;
    }
    return *this;
  }

  size_t index() const { return index_; }
  bool at_end() const { return index_ >= icons_.size(); }
  size_t size() const { return icons_.size(); }

  // Range-for over every icon, whatever the current position.
  std::vector<IconEntry>::const_iterator begin() const { return icons_.begin(); }
  std::vector<IconEntry>::const_iterator end() const { return icons_.end(); }

 private:
  std::vector<IconEntry> icons_;
  size_t index_ = 0;
};

}  // namespace morv::pe
