import '@mantine/dates/styles.css';
import { AppShell } from './workspace';

// The page's root: the workspace frame.
export function App() {
  return <AppShell />;
}
