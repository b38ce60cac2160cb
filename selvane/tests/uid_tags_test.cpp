// Tag removal against results of the host's re.sub with the tag pattern.
#include "core/uid_tags.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(StripUidTags, MatchesTheHostPattern) {
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"pkg/m.py::Foo#Class.bar#Method", "pkg/m.py::Foo.bar"},
      {"a.java::A#Class.f#Method$3fa2c1", "a.java::A.f"},
      {"A#Class.f#Method$3FA", "A.fFA"},  // upper-case hex is no part of a tag
      {"A#Method12x", "Ax"},
      {"#", "#"},
      {"##Class", "#"},
      {"a#1", "a#1"},
      {"x#Function$", "x$"},
      {"x#Method$g", "x$g"},
      {"x#Function\u0663\u0664y", "xy"},  // the host's \d takes any decimal digit
      {"x#Function$ab#Struct7", "x"},
      {"\u00e9#Class\u4e2d", "\u00e9\u4e2d"},
      {"m.rs::Impl#Impl.f#Method", "m.rs::Impl.f"},
      {"f.go::T#TypeAlias", "f.go::T"},
      {"c.c::M#Macro", "c.c::M"},
      {"x.py::f#Symbol", "x.py::f"},
      // Only the kind words are tags: selectors, private members and longer words stay.
      {"css::#main", "css::#main"},
      {"app.js::Widget#Class.#secret#Method", "app.js::Widget.#secret"},
      {"a#Classy", "a#Classy"},
      {"a#_$0z", "a#_$0z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::strip_uid_tags(c.in), c.out) << c.in;
    EXPECT_EQ(core::has_uid_tag(c.in), std::string(c.in) != c.out) << c.in;
  }
}

TEST(StripUidTags, AppendsToExistingText) {
  std::string out = "id=";
  core::strip_uid_tags_to(out, "f.py::A#Class");
  EXPECT_EQ(out, "id=f.py::A");
}

}  // namespace
