// The shell's routes in sidebar order and the screen each one shows. A screen is added
// with one line in SCREENS; a route without one shows an empty state.
import { House, Laptop, Lock, MessageCircle, Send, Settings, Users, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { DevicesView } from "../screens/devices/DevicesView";
import { HomeView } from "../screens/home/HomeView";
import { MessagesView } from "../screens/messages/MessagesView";
import { PeopleView } from "../screens/people/PeopleView";
import { SendView } from "../screens/send/SendView";
import { SettingsView } from "../screens/settings/SettingsView";
import { VaultView } from "../screens/vault/VaultView";
import { EmptyState } from "../ui/EmptyState";
import type { Account } from "./account";

export const ROUTES = [
  { key: "home", label: "Home", Icon: House },
  { key: "messages", label: "Messages", Icon: MessageCircle },
  { key: "send", label: "Send", Icon: Send },
  { key: "vault", label: "Vault", Icon: Lock },
  { key: "people", label: "People", Icon: Users },
  { key: "devices", label: "Devices", Icon: Laptop },
  { key: "settings", label: "Settings", Icon: Settings },
] as const satisfies readonly { key: string; label: string; Icon: LucideIcon }[];

export type UiRoute = (typeof ROUTES)[number]["key"];

// The small value one screen hands to the next ({files}, {tab}, {compose}, {conv}); the
// target reads it only when it is created.
export type NavValue = Record<string, unknown>;
export type Nav = (route: UiRoute, value?: NavValue) => void;

export interface ScreenProps {
  account: Account;
  nav: Nav;
  initial: NavValue | undefined;
  onChange: () => void;
}

const SCREENS: Partial<Record<UiRoute, (p: ScreenProps) => ReactNode>> = {
  home: (p) => <HomeView account={p.account} nav={p.nav} />,
  messages: (p) => <MessagesView account={p.account} nav={p.nav} initial={p.initial} />,
  send: (p) => <SendView nav={p.nav} initial={p.initial} />,
  vault: (p) => <VaultView initial={p.initial} />,
  people: (p) => <PeopleView account={p.account} nav={p.nav} />,
  devices: (p) => <DevicesView account={p.account} />,
  settings: (p) => <SettingsView account={p.account} onChange={p.onChange} />,
};

export function RouteScreen({ route, ...props }: ScreenProps & { route: UiRoute }) {
  const screen = SCREENS[route];
  if (screen) return <>{screen(props)}</>;
  const { label, Icon } = ROUTES.find((r) => r.key === route)!;
  return (
    <div className="page">
      <EmptyState icon={<Icon size={20} />} title={label} line="Nothing to show here yet." />
    </div>
  );
}
