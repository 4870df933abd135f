// Participants of a library, the current user and the access keys of the local HTTP interface.
export * from './repository';
export * from './access';
export { participantsRepositoryFor, useParticipants, useCurrentUser, getCurrentUser } from './hooks';
