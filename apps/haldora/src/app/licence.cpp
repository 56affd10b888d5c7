#include <string>

#include "app/app.hpp"
#include "app/window_frame.hpp"
#include "app/windows.hpp"
#include "haldora/common/forms.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kLicenceWindowId = 0x6861'6c64'6c69'6365ULL;

constexpr std::string_view kLicenceEnglish = R"(HALDORA LICENCE AGREEMENT

Please read this agreement before you use HALDORA. By choosing "Accept" you agree to its terms. If you do not agree, choose "Decline" and the program closes.

1. Use. You may install and use HALDORA on any number of computers to configure KOLVEN data loggers and to view, convert and export the data they record.

2. Ownership. HALDORA is licensed, not sold. KOLVEN keeps all rights in the program that this agreement does not give to you.

3. Restrictions. You may not sell, rent or sublicense HALDORA, and you may not remove the notices it carries.

4. Third-party components. HALDORA includes libraries and fonts of other authors, each under its own licence; their notices are listed in the About window.

5. No warranty. HALDORA is provided "as is", without warranty of any kind. Check the configuration of every logger before you rely on the data it records.

6. Limitation of liability. To the extent the law allows, KOLVEN is not liable for lost data, lost profits or any indirect damage arising from the use of HALDORA.

7. Termination. This agreement ends when you stop using HALDORA and remove it from your computers.
)";

constexpr std::string_view kLicenceChinese = R"(HALDORA 许可协议

使用 HALDORA 之前，请阅读本协议。选择“接受”即表示您同意本协议的条款。如果您不同意，请选择“拒绝”，程序将关闭。

1. 使用。您可以在任意数量的计算机上安装和使用 HALDORA，用于配置 KOLVEN 数据记录仪，以及查看、转换和导出记录仪记录的数据。

2. 所有权。HALDORA 是授权使用，而非出售。本协议未授予您的一切权利均由 KOLVEN 保留。

3. 限制。您不得出售、出租或再许可 HALDORA，也不得删除其中的声明。

4. 第三方组件。HALDORA 包含其他作者的库和字体，各自遵循其自己的许可；其声明列在“关于”窗口中。

5. 无担保。HALDORA 按“原样”提供，不附带任何形式的担保。在依赖记录仪记录的数据之前，请检查每台记录仪的配置。

6. 责任限制。在法律允许的范围内，KOLVEN 对因使用 HALDORA 而造成的数据丢失、利润损失或任何间接损害不承担责任。

7. 终止。当您停止使用 HALDORA 并将其从计算机中删除时，本协议即告终止。
)";

}  // namespace

std::string_view licence_text(i18n::UiLanguage language) {
  return language == i18n::UiLanguage::Chinese ? kLicenceChinese : kLicenceEnglish;
}

std::optional<LicenceAnswer> licence_window(gui::GuiContext& context, LicenceWindow& window) {
  const ImVec2 kContent{560.0f, 420.0f};
  std::optional<LicenceAnswer> answer;
  const bool closed = frame_window(context, kLicenceWindowId, window.position, i18n::tr("Licence Agreement"), kContent, [&] {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect text_box{{origin.x + 10.0f, origin.y + 10.0f}, {origin.x + kContent.x - 10.0f, origin.y + kContent.y - 45.0f}};
    const std::string_view text = licence_text(i18n::current_language());
    common::bordered_child_ui(context, text_box, [&] {
      // The scroll box sets a narrow content width; the text wraps at the box.
      ImGui::PushTextWrapPos(ImGui::GetWindowWidth() - ImGui::GetStyle().ScrollbarSize - 6.0f);
      ImGui::TextUnformatted(text.data(), text.data() + text.size());
      ImGui::PopTextWrapPos();
    });
    const ImVec2 buttons{origin.x + kContent.x - 2.0f * 75.0f - 16.0f, origin.y + kContent.y - 33.0f};
    if (form_button(context, i18n::tr("Accept"), buttons)) answer = LicenceAnswer::Accept;
    if (form_button(context, i18n::tr("Decline"), {buttons.x + 81.0f, buttons.y})) answer = LicenceAnswer::Decline;
  });
  // Closing the agreement without an answer does not accept it.
  if (closed && !answer) answer = LicenceAnswer::Decline;
  return answer;
}

void answer_licence(App& app, LicenceAnswer answer) {
  app.licence.reset();
  if (answer == LicenceAnswer::Decline) {
    app.exit_now = true;
    return;
  }
  app.settings.licence_accepted = true;
  save_settings_of(app);
}

}  // namespace haldora::app
