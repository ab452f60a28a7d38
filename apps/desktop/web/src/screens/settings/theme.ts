// The colour theme choice: stored in localStorage under `vova-theme` ("light" or "dark";
// nothing means follow the system) and shown through the root element's `data-theme`.

export type ThemeChoice = "system" | "light" | "dark";
const THEME_KEY = "vova-theme";

// The stored value as it is, so a value written by something else marks no choice; nothing
// stored, or storage that cannot be read, is "system".
export function storedTheme(): string {
  try {
    return window.localStorage.getItem(THEME_KEY) ?? "system";
  } catch {
    return "system";
  }
}

export function chooseTheme(choice: ThemeChoice): void {
  try {
    if (choice === "system") window.localStorage.removeItem(THEME_KEY);
    else window.localStorage.setItem(THEME_KEY, choice);
  } catch {
    // Without storage the choice still holds for this run.
  }
  const root = document.documentElement;
  if (choice === "system") delete root.dataset.theme;
  else root.dataset.theme = choice;
}
