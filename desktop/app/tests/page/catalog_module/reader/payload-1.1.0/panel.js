// A reader panel that passes the hidden check of its installation but fails
// once the shell opens it: only the shell hands a panel its navigation.
__VORLANE_REGISTER_UI_MODULE__({
  sdkMajor: 1,
  moduleId: "ru.example.reader",
  version: "1.1.0",
  async mount({ element, client, navigation }) {
    if (navigation) throw new Error("Читалка 1.1.0 не открылась");
    element.textContent = "Читалка 1.1.0";
    await client.ready("ru.example.reader", "1.1.0", null);
    return { unmount() { element.textContent = ""; } };
  },
});
