<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English texts of the programs. One message a line: the Russian text as the program
     writes it (a line break as &#10;), then its English. See docs/DESIGN.md, "Languages". -->
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
<name>Vorlane</name>
<message><source>Применить</source><translation>Apply</translation></message>
<message><source>Укажите время в секундах, через которое будет производиться очистка памяти. </source><translation>Enter the time in seconds after which the memory is cleaned. </translation></message>
<message><source>Сек</source><translation>Sec</translation></message>
<message><source>Добавить</source><translation>Add</translation></message>
<message><source>Удалить</source><translation>Delete</translation></message>
<message><source>Показать/Обновить</source><translation>Show/Refresh</translation></message>
<message><source>Запустить службу</source><translation>Start service</translation></message>
<message><source>Остановить службу</source><translation>Stop service</translation></message>
<message><source>Управление службой</source><translation>Service control</translation></message>
<message><source>Состояние :</source><translation>State :</translation></message>
<message><source>Мониторинг программы</source><translation>Program monitoring</translation></message>
<message><source>Размер освобожденной памяти</source><translation>Size of the memory freed</translation></message>
<message><source>Памяти до:</source><translation>Before:</translation></message>
<message><source>Памяти после:</source><translation>After:</translation></message>
<message><source>Кб</source><translation>KB</translation></message>
<message><source>Последняя отчистка:</source><translation>Last cleaning:</translation></message>
<message><source>Vorlane&#10;версия 0.71&#10;&#10;Программа освобождает оперативную память устройства.&#10;&#10;Спасибо всем, кто помогал в разработке и тестировании программы: за советы, найденные ошибки и терпение.</source><translation>Vorlane&#10;version 0.71&#10;&#10;The program frees the device's memory.&#10;&#10;Thanks to everyone who helped to develop and test the program: for advice, the faults found and patience.</translation></message>
<message><source>Настройки</source><translation>Settings</translation></message>
<message><source>Исключения</source><translation>Exceptions</translation></message>
<message><source>Процессы</source><translation>Processes</translation></message>
<message><source>Мониторинг</source><translation>Monitoring</translation></message>
<message><source>О программе</source><translation>About</translation></message>
<message><source>Все приложения</source><translation>All applications</translation></message>
<message><source>Наблюдение</source><translation>Watched</translation></message>
<message><source>Ошибка</source><translation>Error</translation></message>
<message><source>Не допустимое значение. Установленно значение по умолчанию 15</source><translation>The value is not allowed. The default value 15 has been set</translation></message>
<message><source>Не удается завершить процесс. Попробуйте перезагрузится</source><translation>The process cannot be ended. Try restarting the device</translation></message>
<message><source>Данные сохранены. Служба перезапущена</source><translation>The settings are saved. The service has been restarted</translation></message>
<message><source>Не удается запустить службу. Переустановите приложение</source><translation>The service cannot be started. Reinstall the application</translation></message>
<message><source>Не удается запустить процесс. Не найден файл Windows/Vorlane.exe</source><translation>The process cannot be started. The file Windows/Vorlane.exe is not found</translation></message>
<message><source>Служба не найдена.</source><translation>The service is not found.</translation></message>
<message><source>ВНИМАНИЕ</source><translation>WARNING</translation></message>
<message><source>Не возможно добавить в исключения</source><translation>Cannot add to the exceptions</translation></message>
<message><source>Этот приложение уже находится в списке исключений</source><translation>This application is already in the exceptions list</translation></message>
<message><source>Удаление</source><translation>Deleting</translation></message>
<message><source>Нет выбранных элементов</source><translation>No items are selected</translation></message>
<message><source>Ошибка!Не найден RegKey!Программа завершена.</source><translation>Error! RegKey not found! The program ends.</translation></message>
<message><source>Ошибка!Реестр занят другой программой!Данные не прочитаны.</source><translation>Error! Another program holds the registry! The settings were not read.</translation></message>
<message><source>Ошибка!Нет доступа к реестру: </source><translation>Error! No access to the registry: </translation></message>
<message><source>Изменение не сохранено.</source><translation>The change was not saved.</translation></message>
<message><source> Реестр занят другой программой, попробуйте ещё раз.</source><translation> Another program holds the registry; try again.</translation></message>
<message><source> Нет доступа к реестру: </source><translation> No access to the registry: </translation></message>
<message><source>Ошибка!!!</source><translation>Error!!!</translation></message>
<message><source>Ошибка!!!Файл Windows\Hebernate.exe не найден.Программа завершена.</source><translation>Error!!! The file Windows\Hebernate.exe is not found. The program ends.</translation></message>
<message><source>Ошибка! - Vorlane</source><translation>Error! - Vorlane</translation></message>
</context>
</TS>
