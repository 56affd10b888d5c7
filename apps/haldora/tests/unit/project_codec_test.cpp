// The program's configuration codec: made from the schema beside the
// program, and the project model's operations reach the configuration
// service through it.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "app/config_codec.hpp"
#include "haldora_model/project.hpp"
#include "testkit/temp_dir.hpp"

namespace project_codec_test {

const std::filesystem::path kSchema =
    std::filesystem::path(HALDORA_TEST_DIR) / "../../../../libs/zvd/data/ZovConfig.xsd";

// The folder is first empty and then holds the schema, and the App is made anew each time, because
// the codec is set up when new_app runs. Without the schema both handles stay empty and the App is
// still made.
TEST(ProjectCodec, MadeOnlyFromTheSchemaBesideTheProgram) {
  testkit::TempDir folder;
  const haldora::app::App without = haldora::app::new_app({}, folder.path());
  EXPECT_FALSE(without.project_window.codec);
  EXPECT_FALSE(without.project_window.config_service);

  std::filesystem::copy_file(kSchema, folder / "ZovConfig.xsd");
  const haldora::app::App with = haldora::app::new_app({}, folder.path());
  ASSERT_TRUE(with.project_window.codec);
  ASSERT_TRUE(with.project_window.config_service);
  // One service: the codec works with the App's own.
  const auto& codec = dynamic_cast<const haldora::app::ProgramCodec&>(*with.project_window.codec);
  // Compares the handles themselves, so a second service made from the same schema would fail. The
  // cast to a reference throws std::bad_cast if the codec is of another type.
  EXPECT_EQ(codec.service(), with.project_window.config_service);
}

TEST(ProjectCodec, BuiltConfigurationLoadsBack) {
  testkit::TempDir folder;
  std::filesystem::copy_file(kSchema, folder / "ZovConfig.xsd");
  const haldora::app::App app = haldora::app::new_app({}, folder.path());
  ASSERT_TRUE(app.project_window.codec);
  auto& codec = *app.project_window.codec;

  haldora_model::project::Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  project.name = "Bench car";
  auto xml = codec.build_configuration_xml(project);
  ASSERT_TRUE(xml) << xml.error();
  auto archived = codec.build_archive_configuration(project, nullptr);
  ASSERT_TRUE(archived) << archived.error();
  // The archive form must carry the same text as the plain build.
  EXPECT_EQ(archived->text, *xml);

  const auto* data = reinterpret_cast<const std::uint8_t*>(xml->data());
  haldora_model::project::Project back = haldora_model::project::new_project();
  // The target gets the same standard interfaces as the source before the configuration is loaded
  // into it.
  haldora_model::project::add_standard_interfaces(back);
  auto loaded = codec.load_configuration(back, {data, xml->size()}, false);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->name, "Bench car");

  auto again = codec.reencode_configuration(*xml);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->find("Bench car"), std::string::npos);

  // Cut-off XML must come back as an error with a text, not as an exception; it goes into a
  // scratch project so that back keeps what was loaded.
  const std::string broken = "<not a configuration";
  haldora_model::project::Project scratch = haldora_model::project::new_project();
  auto refused = codec.load_configuration_plain(
      scratch, {reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}, false);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace project_codec_test
