// The toast host's state: at most one toast, replaced by each new one. Every toast starts
// its own timer and timers are never cancelled, so an earlier timer hides whatever toast
// is shown when it runs out.

export interface Toast {
  text: string;
  isError: boolean;
}

export const TOAST_MS = 3200;
export const ERROR_TOAST_MS = 6000;

export class ToastHost {
  private shown: Toast | null = null;

  constructor(private readonly onChange: (toast: Toast | null) => void) {}

  current(): Toast | null {
    return this.shown;
  }

  show(text: string, isError = false): void {
    this.set({ text, isError });
    setTimeout(() => this.set(null), isError ? ERROR_TOAST_MS : TOAST_MS);
  }

  private set(toast: Toast | null): void {
    this.shown = toast;
    this.onChange(toast);
  }
}

let active: ToastHost | null = null;

// The provider registers its host here; `toast` does nothing while none is mounted.
export function setActiveToastHost(host: ToastHost | null): void {
  active = host;
}

export function toast(text: string, isError = false): void {
  active?.show(text, isError);
}
