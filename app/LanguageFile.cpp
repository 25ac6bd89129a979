#include "LanguageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "AdressenMain.h"
#include "FormState.h"
#include "IniFile.h"
#include "Windows1252.h"

QString FindLanguageFile(const QString& programFolder, const QStringList& languages) {
  const QDir program(programFolder);
  const QString beside = program.filePath(LanguageFileName);
  if (QFileInfo::exists(beside)) return beside;
  // A language is named by its code alone ("de" of "de-DE" or "de_AT"); a
  // name of any other shape ("C", or a path from the environment) has no file.
  static const QRegularExpression code("^([a-z]{2,3})(?:[-_].*)?$", QRegularExpression::CaseInsensitiveOption);
  for (const QString& language : languages) {
    const QRegularExpressionMatch match = code.match(language);
    if (!match.hasMatch()) continue;
    const QString shipped =
        QDir::cleanPath(program.filePath(QString("%1/%2/%3").arg(SharedLanguageFolder, match.captured(1).toLower(), LanguageFileName)));
    if (QFileInfo(shipped).isFile()) return shipped;
  }
  return beside;
}

QString LanguageLookup(const IniFile& file, int32_t key, const QString& fallback) {
  // Keys are plain decimal numbers: 12 is looked up under the name "12".
  auto value = file.Value(LanguageSection, std::to_string(key));
  if (!value) return fallback;
  return QString::fromStdU32String(Cp1252ToUtf32(*value));
}

namespace {

QString ComponentText(TForm1& form, const FormComponent& c) {
  switch (c.kind) {
    case ComponentKind::Button:
      return static_cast<QPushButton*>(c.object)->text();
    case ComponentKind::StaticText:
      return static_cast<QLabel*>(c.object)->text();
    case ComponentKind::TabSheet:
      return form.Zeilen->tabText(form.Zeilen->indexOf(static_cast<QWidget*>(c.object)));
    default:
      return {};
  }
}

void SetComponentText(TForm1& form, const FormComponent& c, const QString& text) {
  switch (c.kind) {
    case ComponentKind::Button:
      static_cast<QPushButton*>(c.object)->setText(text);
      break;
    case ComponentKind::StaticText:
      form.SetStaticText(static_cast<QLabel*>(c.object), text);
      break;
    case ComponentKind::TabSheet:
      form.Zeilen->setTabText(form.Zeilen->indexOf(static_cast<QWidget*>(c.object)), text);
      break;
    default:
      break;
  }
}

bool IsLocalised(const FormComponent& c) {
  const bool textKind = c.kind == ComponentKind::Button || c.kind == ComponentKind::StaticText ||
                        c.kind == ComponentKind::TabSheet;
  return textKind && c.key != 0;
}

}  // namespace

bool ApplyLanguageFile(TForm1& form, const QString& path) {
  IniFile file;
  if (!file.Load(QFile::encodeName(path).toStdString())) return false;

  form.setWindowTitle(LanguageLookup(file, FormTitleKey, form.windowTitle()));
  const auto& components = form.Components();
  for (auto c = components.rbegin(); c != components.rend(); ++c)
    if (IsLocalised(*c)) SetComponentText(form, *c, LanguageLookup(file, c->key, ComponentText(form, *c)));
  for (auto& [key, text] : MessageTexts)
    text = LanguageLookup(file, key, QString::fromStdString(text)).toStdString();
  return true;
}
