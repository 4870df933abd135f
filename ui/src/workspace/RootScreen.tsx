// The start-up gates and onboarding: which screen shows before the workspace.
import type { ReactNode } from 'react';
import { Card, Text } from '@mantine/core';
import { showAlert } from '../foundation';
import { MobileStorageChoice, WorkspacePicker, type usePhoneLibraryFlow, type useLibraries } from '../libraries';
import { failureText } from './saveFlows';

export type Libs = ReturnType<typeof useLibraries>;

function Gate({ text }: { text: string }) {
  return (
    <div className="workspace-gate">
      <Card className="workspace-picker" withBorder padding="xl">
        <Text>{text}</Text>
      </Card>
    </div>
  );
}

function selectFolder(run: () => Promise<void>): void {
  run().catch((error) => showAlert(failureText('Failed to choose the folder: ', error)));
}

// The first match wins; the workspace once a library is ready.
export function RootScreen({
  libs,
  phone,
  children,
}: {
  libs: Libs;
  phone: ReturnType<typeof usePhoneLibraryFlow>;
  children: ReactNode;
}) {
  const { store } = libs;
  if (!libs.libraryPathLoaded) return <Gate text="Loading..." />;
  if (libs.libraryPath && !libs.libraryChecked) return <Gate text="Loading library..." />;
  if (libs.libraryMissing) {
    return (
      <WorkspacePicker mode="reselect" missingPath={libs.libraryPath} onSelectFolder={() => selectFolder(store.selectLibraryFolder)} />
    );
  }
  if (libs.needsMobileStorageChoice) {
    return <MobileStorageChoice onInApp={phone.chooseInApp} onDeviceFolder={phone.chooseDeviceFolder} waiting={phone.waiting} />;
  }
  if (!libs.activeLibraryId) return <WorkspacePicker onSelectFolder={() => selectFolder(store.selectLibraryFolder)} />;
  return <>{children}</>;
}
