// The component kit runs unstyled: every look comes from the page's style
// sheet through these class names.
export const passThrough = {
  select: {
    root: { class: "vl-select" },
    overlay: { class: "vl-select-overlay" },
  },
  checkbox: {
    root: { class: "vl-check" },
    box: { class: "vl-check-box" },
  },
  dialog: {
    root: { class: "vl-dialog" },
    mask: { class: "vl-dialog-mask" },
    footer: { class: "vl-dialog-actions" },
    pcCloseButton: { root: { class: "vl-dialog-close" } },
  },
  confirmdialog: {
    root: { class: "vl-dialog" },
    mask: { class: "vl-dialog-mask" },
    footer: { class: "vl-dialog-actions" },
    pcCloseButton: { root: { class: "vl-dialog-close" } },
    pcAcceptButton: { root: { class: "vl-button" } },
    pcRejectButton: { root: { class: "vl-button" } },
  },
  confirmpopup: {
    root: { class: "vl-dialog" },
    footer: { class: "vl-dialog-actions" },
    pcAcceptButton: { root: { class: "vl-button" } },
    pcRejectButton: { root: { class: "vl-button" } },
  },
};
