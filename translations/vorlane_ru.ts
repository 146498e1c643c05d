<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The Russian texts of the dialog framework's own prompts, which the framework writes in
     English: the language of the programs' texts is Russian, and so are its prompts. One
     message a line, a number of the prompt as %1, %2. See docs/DESIGN.md, "Languages". -->
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
<name>Vorlane</name>
<message><source>Enter an integer.</source><translation>Введите целое число.</translation></message>
<message><source>Enter an integer between %1 and %2.</source><translation>Введите целое число от %1 до %2.</translation></message>
</context>
</TS>
