import { AppShell, Title } from '@mantine/core';

export function App() {
  return (
    <AppShell padding="md">
      <AppShell.Main>
        <Title order={3}>Vorn Quillary</Title>
      </AppShell.Main>
    </AppShell>
  );
}
