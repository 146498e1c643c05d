// What the configuration program says, word for word.
#pragma once

#include <string_view>

namespace config {

// Controls.
inline constexpr std::u16string_view kApplyText = u"Применить";
// Asks for the time in seconds after which memory is cleaned. The space at the end is part of the
// text.
inline constexpr std::u16string_view kPeriodHintText =
    u"Укажите время в секундах, через которое будет производиться очистка памяти. ";
// Short for seconds, the unit that kPeriodHintText asks for; the two have to change together.
inline constexpr std::u16string_view kSecondsText = u"Сек";
inline constexpr std::u16string_view kAddText = u"Добавить";
inline constexpr std::u16string_view kDeleteText = u"Удалить";
inline constexpr std::u16string_view kRefreshText = u"Показать/Обновить";
inline constexpr std::u16string_view kStartText = u"Запустить службу";
inline constexpr std::u16string_view kStopText = u"Остановить службу";
inline constexpr std::u16string_view kServiceGroupText = u"Управление службой";
inline constexpr std::u16string_view kStateText = u"Состояние :";
inline constexpr std::u16string_view kMonitorTitleText = u"Мониторинг программы";
inline constexpr std::u16string_view kFreedHeadingText = u"Размер освобожденной памяти";
inline constexpr std::u16string_view kBeforeText = u"Памяти до:";
inline constexpr std::u16string_view kAfterText = u"Памяти после:";
// Short for kilobytes. The text holds no figure, so a number shown with it has to be in that unit
// already.
inline constexpr std::u16string_view kKilobytesText = u"Кб";
inline constexpr std::u16string_view kFreedText = u"Последняя отчистка:";
inline constexpr std::u16string_view kAboutText =
    u"Vorlane\r\nверсия 0.71\r\n\r\n"
    u"Программа освобождает оперативную память устройства.\r\n\r\n"
    u"Спасибо всем, кто помогал в разработке и тестировании программы: "
    u"за советы, найденные ошибки и терпение.";

// Tabs, left to right.
inline constexpr std::u16string_view kTabTexts[] = {u"Настройки", u"Исключения", u"Процессы", u"Мониторинг",
                                                    u"О программе"};

// List view columns.
inline constexpr std::u16string_view kAllAppsColumn = u"Все приложения";
// Reads the same as the second entry of kTabTexts but is a text of its own, so changing one leaves
// the other as it was. kProcessesColumn and the third entry are alike in this.
inline constexpr std::u16string_view kExceptionsColumn = u"Исключения";
inline constexpr std::u16string_view kProcessesColumn = u"Процессы";
inline constexpr std::u16string_view kWatchColumn = u"Наблюдение";

// Boxes of the service control.
inline constexpr std::u16string_view kErrorCaption = u"Ошибка";
// The name that kAboutText opens with. A new name has to be typed into both, and into the file
// name within kCannotStartText.
inline constexpr std::u16string_view kSavedCaption = u"Vorlane";
// Says that the value is not allowed and that the default, 15, was set. The number is typed into
// the text, so a change of the default has to be made here too.
inline constexpr std::u16string_view kRejectedPeriodText =
    u"Не допустимое значение. Установленно значение по умолчанию 15";
inline constexpr std::u16string_view kCannotStopText = u"Не удается завершить процесс. Попробуйте перезагрузится";
// States two results, data saved and service restarted, so it is true only after both.
inline constexpr std::u16string_view kRestartedText = u"Данные сохранены. Служба перезапущена";
inline constexpr std::u16string_view kCannotRestartText = u"Не удается запустить службу. Переустановите приложение";
// Blames a missing file and names its place, while kCannotRestartText advises a reinstall.
inline constexpr std::u16string_view kCannotStartText =
    u"Не удается запустить процесс. Не найден файл Windows/Vorlane.exe";
inline constexpr std::u16string_view kNotFoundText = u"Служба не найдена.";

// Boxes of the list pages.
inline constexpr std::u16string_view kWarningCaption = u"ВНИМАНИЕ";
inline constexpr std::u16string_view kNoNameText = u"Не возможно добавить в исключения";
inline constexpr std::u16string_view kAlreadyListedText = u"Этот приложение уже находится в списке исключений";
inline constexpr std::u16string_view kDeleteCaption = u"Удаление";
inline constexpr std::u16string_view kNothingSelectedText = u"Нет выбранных элементов";
// An Add or Delete that the registry did not take: the text, then why (the denied reason is
// followed by where the registry lies); caption kErrorCaption.
inline constexpr std::u16string_view kNotSavedText = u"Изменение не сохранено.";
// Opens with a space because it follows the full stop of kNotSavedText in the same box. Says that
// another program holds the registry and asks for another try.
inline constexpr std::u16string_view kNotSavedBusyText = u" Реестр занят другой программой, попробуйте ещё раз.";
// Opens with a space for the same reason, and ends in a colon and a space so that the registry's
// place can follow directly.
inline constexpr std::u16string_view kNotSavedDeniedText = u" Нет доступа к реестру: ";

}  // namespace config
