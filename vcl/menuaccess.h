// How screen readers see the items of the drop-downs: the caption as the name and the shortcut
// as the key binding, each on its own, though the item shows them as one "caption\tshortcut".
#pragma once

namespace vcl {

// Makes Qt describe every item of a TPopupMenuWidget this way; call it once, before the first
// drop-down is shown to a screen reader.
void InstallMenuItemAccessibility();

} // namespace vcl
