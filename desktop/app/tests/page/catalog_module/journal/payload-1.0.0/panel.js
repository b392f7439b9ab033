// A panel that needs the notes module active beside it (its manifest says
// so); it only mounts and reports ready.
__VORLANE_REGISTER_UI_MODULE__({
  sdkMajor: 1,
  moduleId: "ru.example.journal",
  version: "1.0.0",
  async mount({ element, client }) {
    element.textContent = "Журнал 1.0.0";
    await client.ready("ru.example.journal", "1.0.0", null);
    return { unmount() { element.textContent = ""; } };
  },
});
