/*
 * Overlays the window's texts and the shared message texts with those of a language file. The file
 * is loaded before anything is touched, and each text falls back to its current value, so a
 * partial file changes only the keys it holds.
 */
#include "LanguageFile.h"

#include "AdressenMain.h"
#include "FormState.h"
#include "IniFile.h"
#include "WideText.h"

std::wstring LanguageLookup(const IniFile& file, int32_t key, const std::wstring& fallback) {
  // Keys are plain decimal numbers: 12 is looked up under the name "12".
  auto value = file.Value(LanguageSection, std::to_string(key));
  if (!value) return fallback;
  return WideFromCp1252(*value);
}

namespace {

bool IsLocalised(const FormComponent& c) {
  // Key 0 marks a component without a translation.
  const bool textKind = c.kind == ComponentKind::Button || c.kind == ComponentKind::StaticText ||
                        c.kind == ComponentKind::TabSheet;
  return textKind && c.key != 0;
}

}  // namespace

bool ApplyLanguageFile(TForm1& form, const std::string& path) {
  IniFile file;
  if (!file.Load(path)) return false;

  form.SetCaption(LanguageLookup(file, FormTitleKey, form.Caption()));
  const auto& components = form.Components();
  for (auto c = components.rbegin(); c != components.rend(); ++c)
    if (IsLocalised(*c)) form.SetComponentText(*c, LanguageLookup(file, c->key, form.ComponentText(*c)));
  // The table holds UTF-8, so each text passes through UTF-16 for the lookup and back.
  for (auto& [key, text] : MessageTexts)
    text = Utf8FromWide(LanguageLookup(file, key, WideFromUtf8(text)));
  return true;
}
