// A reader panel that opens wherever it is shown.
__VORLANE_REGISTER_UI_MODULE__({
  sdkMajor: 1,
  moduleId: "ru.example.reader",
  version: "1.0.0",
  async mount({ element, client }) {
    element.textContent = "Читалка 1.0.0";
    await client.ready("ru.example.reader", "1.0.0", null);
    return { unmount() { element.textContent = ""; } };
  },
});
