/*
 * Switches the application's translators to the chosen language and records the language shown.
 * apply_language resolves AUTOMATIC, then loads this program's English file from resources or Qt's
 * Chinese file from Qt's translation directory, each replacing the translator in its slot.
 */
#include "shell/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

// The installed translators; replaced whenever the language changes.
std::unique_ptr<QTranslator> g_ours, g_qts;
Language g_shown = Language::CHINESE;

void install(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next) {
  // The old translator leaves the application before the move deletes it; a null next leaves the
  // slot empty.
  if (slot) QCoreApplication::removeTranslator(slot.get());
  slot = std::move(next);
  if (slot) QCoreApplication::installTranslator(slot.get());
}

std::unique_ptr<QTranslator> load(const QString& name, const QString& dir) {
  auto t = std::make_unique<QTranslator>();
  // A failed load gives null, so install leaves no translator and the untranslated texts stay.
  if (!t->load(name, dir)) return nullptr;
  return t;
}

}  // namespace

Language effective_language(Language chosen, const QLocale& system) {
  if (chosen != Language::AUTOMATIC) return chosen;
  // The language of messages (LANGUAGE, LC_MESSAGES) rather than of numbers.
  const QStringList ui = system.uiLanguages();
  // With no UI languages listed, the system locale itself decides.
  const QLocale messages = ui.isEmpty() ? system : QLocale(ui.first());
  return messages.language() == QLocale::English ? Language::ENGLISH : Language::CHINESE;
}

Language shown_language() { return g_shown; }

void apply_language(Language language) {
  const QString qt_dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  g_shown = effective_language(language);
  if (g_shown == Language::ENGLISH) {
    install(g_ours, load(QStringLiteral("corvane_en"), QStringLiteral(":/i18n")));
    install(g_qts, nullptr);  // Qt speaks English by itself
  } else {
    install(g_ours, nullptr);  // the sources are Chinese
    install(g_qts, load(QStringLiteral("qtbase_zh_CN"), qt_dir));
  }
}
