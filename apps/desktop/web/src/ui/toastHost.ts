// The toast host's state: at most one toast, replaced by each new one. Every toast starts
// its own timer and timers are never cancelled while the host lives, so an earlier timer
// hides whatever toast is shown when it runs out; closing the host (its provider unmounted)
// cancels them all, since nothing is left to hide.

export interface Toast {
  text: string;
  isError: boolean;
}

export const TOAST_MS = 3200;
export const ERROR_TOAST_MS = 6000;

export class ToastHost {
  private shown: Toast | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly onChange: (toast: Toast | null) => void) {}

  current(): Toast | null {
    return this.shown;
  }

  show(text: string, isError = false): void {
    this.set({ text, isError });
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.set(null);
    }, isError ? ERROR_TOAST_MS : TOAST_MS);
    this.timers.add(timer);
  }

  close(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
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
