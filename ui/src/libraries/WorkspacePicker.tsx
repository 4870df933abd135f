// First-run and missing-folder screen.
import { Button, Card, Stack, Text, Title } from '@mantine/core';
import { IconFolderOpen } from '@tabler/icons-react';

export interface WorkspacePickerProps {
  onSelectFolder: () => void;
  mode?: 'create' | 'reselect';
  missingPath?: string | null;
}

export function WorkspacePicker({ onSelectFolder, mode = 'create', missingPath }: WorkspacePickerProps) {
  return (
    <div className="workspace-gate">
      <Card className="workspace-picker" padding="xl" withBorder>
        <Stack gap="md">
          {mode === 'create' ? (
            <>
              <Title order={2}>Welcome to Vorn</Title>
              <Text>
                Choose a folder for your Vorn documents — an existing folder, or a new one. Vorn will store your notes
                and lists directly inside it.
              </Text>
              <Text c="dimmed" size="sm">
                Your Documents folder is a good place for this.
              </Text>
            </>
          ) : (
            <>
              <Title order={2}>Documents Folder Not Found</Title>
              <Text>Vorn couldn&apos;t find your documents folder:</Text>
              <Text ff="monospace" className="workspace-picker-path">
                {missingPath}
              </Text>
              <Text>It may have been moved, renamed, or deleted. Please choose a new location.</Text>
            </>
          )}
          <Button leftSection={<IconFolderOpen size={16} stroke={1.8} />} onClick={onSelectFolder}>
            Choose Documents Folder
          </Button>
        </Stack>
      </Card>
    </div>
  );
}
